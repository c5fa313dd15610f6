/* The header must serve C programs with the same layout as C++ ones. */
#include <stddef.h>

#include "spa.h"

_Static_assert(sizeof(spa_data) == 488, "spa_data is 488 bytes in C");
_Static_assert(offsetof(spa_data, second) == 24, "second");
_Static_assert(offsetof(spa_data, function) == 120, "function");
_Static_assert(offsetof(spa_data, jd) == 128, "jd");
_Static_assert(offsetof(spa_data, zenith) == 432, "zenith");
_Static_assert(offsetof(spa_data, azimuth_astro) == 440, "azimuth_astro");
_Static_assert(offsetof(spa_data, azimuth) == 448, "azimuth");
_Static_assert(offsetof(spa_data, eot) == 400, "eot");
_Static_assert(offsetof(spa_data, sta) == 424, "sta");
_Static_assert(offsetof(spa_data, incidence) == 456, "incidence");
_Static_assert(offsetof(spa_data, suntransit) == 464, "suntransit");
_Static_assert(offsetof(spa_data, sunset) == 480, "sunset");

/* Called from the C++ tests so that the C declaration is linked, not only parsed. */
int spa_calculate_from_c(spa_data *spa) { return spa_calculate(spa); }
