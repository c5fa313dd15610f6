// Conversion of datetime.datetime, datetime.date and datetime.time arguments.
#pragma once

#include <pybind11/chrono.h>
