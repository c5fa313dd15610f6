/*
 * Times spa_calculate over the instants that compare.py times through the
 * Python module, linked against the very libvexo_spa.so that the module loads, so
 * that the gap between the two figures is the binding's cost and nothing else.
 *
 * usage: native_timer INSTANTS RESULTS REPEAT
 *   INSTANTS: one observation a line, whitespace separated:
 *     year month day hour minute second timezone longitude latitude elevation
 *     pressure temperature delta_ut1 delta_t atmos_refract
 *   RESULTS: written with "zenith azimuth jd" a line, in the same order, so the
 *     caller can check that it timed the same computation.
 * Prints one line per repetition: the mean ns per call over all instants.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "spa.h"

static long long now_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s INSTANTS RESULTS REPEAT\n", argv[0]);
        return 2;
    }
    int repeat = atoi(argv[3]);
    FILE *in = fopen(argv[1], "r");
    if (!in) {
        perror(argv[1]);
        return 2;
    }
    size_t cap = 1024, n = 0;
    spa_data *records = static_cast<spa_data *>(std::malloc(cap * sizeof *records));
    for (;;) {
        spa_data s;
        memset(&s, 0, sizeof s);
        int got = fscanf(in, "%d %d %d %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &s.year,
                         &s.month, &s.day, &s.hour, &s.minute, &s.second, &s.timezone, &s.longitude,
                         &s.latitude, &s.elevation, &s.pressure, &s.temperature, &s.delta_ut1,
                         &s.delta_t, &s.atmos_refract);
        if (got == EOF) break;
        if (got != 15) {
            fprintf(stderr, "%s: malformed line %zu\n", argv[1], n + 1);
            return 2;
        }
        s.function = SPA_ZA;
        if (n == cap) {
            cap *= 2;
            records = static_cast<spa_data *>(std::realloc(records, cap * sizeof *records));
        }
        records[n++] = s;
    }
    fclose(in);
    if (n == 0) {
        fprintf(stderr, "%s: no instants\n", argv[1]);
        return 2;
    }

    /* One untimed pass: validates every record and touches all the memory. */
    for (size_t i = 0; i < n; ++i) {
        int rc = spa_calculate(&records[i]);
        if (rc != 0) {
            fprintf(stderr, "spa_calculate returned %d for line %zu\n", rc, i + 1);
            return 1;
        }
    }

    volatile double sink = 0;
    for (int r = 0; r < repeat; ++r) {
        double acc = 0;
        long long t0 = now_ns();
        for (size_t i = 0; i < n; ++i) {
            spa_calculate(&records[i]);
            acc += records[i].zenith;
        }
        long long t1 = now_ns();
        sink += acc;
        printf("%.3f\n", (double)(t1 - t0) / (double)n);
    }
    (void)sink;

    FILE *out = fopen(argv[2], "w");
    if (!out) {
        perror(argv[2]);
        return 2;
    }
    for (size_t i = 0; i < n; ++i)
        fprintf(out, "%.17g %.17g %.17g\n", records[i].zenith, records[i].azimuth, records[i].jd);
    fclose(out);
    free(records);
    return 0;
}
