// Writes the starting corpus: records the library accepts, at the reference
// observation and at the edges of its ranges, so the fuzzer begins inside the
// computation instead of searching for a valid year first.
#include <spa.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds each seed by altering a copy of one reference record, then dumps its raw bytes to a file
// of its own in the given directory. The spa_fuzz target copies such bytes straight back into a
// spa_data, so the seeds hold only for builds with the same structure layout.
spa_data reference() {
    spa_data spa;
    // Clears the padding and output fields too, since write() dumps the whole object.
    std::memset(&spa, 0, sizeof spa);
    spa.year = 2003, spa.month = 10, spa.day = 17;
    spa.hour = 12, spa.minute = 30, spa.second = 30;
    spa.timezone = -7.0, spa.delta_ut1 = 0, spa.delta_t = 67;
    spa.longitude = -105.1786, spa.latitude = 39.742476, spa.elevation = 1830.14;
    spa.pressure = 820, spa.temperature = 11, spa.atmos_refract = 0.5667;
    spa.slope = 30, spa.azm_rotation = -10;
    spa.function = SPA_ZA;
    return spa;
}

bool write(const std::string &directory, const char *name, const spa_data &spa) {
    const std::string path = directory + "/" + name;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(&spa, sizeof spa, 1, file) == 1;
    // fclose comes first so that the file is closed even after a short write, and so that a failed
    // flush counts as a failure.
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    bool ok = write(directory, "reference", reference());

    spa_data edge = reference();
    edge.year = -2000, edge.month = 1, edge.day = 1, edge.hour = 0, edge.minute = 0,
    edge.second = 0;
    edge.timezone = -18, edge.longitude = -180, edge.latitude = -90, edge.elevation = -6500000;
    // Temperature and delta_ut1 stop just short of -273 and -1.
    edge.pressure = 0, edge.temperature = -272.999, edge.delta_t = -8000, edge.delta_ut1 = -0.999;
    edge.atmos_refract = -5;
    // With write() on the left of &&, an earlier failure does not skip the remaining seeds, yet
    // still makes the exit status 1.
    ok = write(directory, "lowest", edge) && ok;

    edge = reference();
    // Hour 24 goes with minute and second 0: the midnight that ends 31 December.
    edge.year = 6000, edge.month = 12, edge.day = 31, edge.hour = 24, edge.minute = 0,
    edge.second = 0;
    edge.timezone = 18, edge.longitude = 180, edge.latitude = 90, edge.elevation = 1e9;
    edge.pressure = 5000, edge.temperature = 6000, edge.delta_t = 8000, edge.delta_ut1 = 0.999;
    edge.atmos_refract = 5;
    ok = write(directory, "highest", edge) && ok;

    // SPA_ZA is absent because the reference seed already selects it.
    for (int function : {SPA_ZA_INC, SPA_ZA_RTS, SPA_ALL}) {
        edge = reference();
        edge.function = function;
        const std::string name = "function" + std::to_string(function);
        ok = write(directory, name.c_str(), edge) && ok;
    }

    // Polar night at the reference date, on the date line.
    edge = reference();
    edge.function = SPA_ALL;
    edge.latitude = 80, edge.longitude = 180, edge.timezone = 12;
    ok = write(directory, "polar", edge) && ok;

    edge = reference();
    // Outside SPA_ZA to SPA_ALL, so this seed starts the fuzzer on the refusal path, where the
    // record must stay untouched.
    edge.function = 4;
    ok = write(directory, "unsupported", edge) && ok;
    return ok ? 0 : 1;
}
