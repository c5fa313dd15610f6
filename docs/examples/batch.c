/* Three instants of one site through the batch engine: the site's inputs are
 * shared (stride 0), the times are NumPy's datetime64[s] integers. */
#include <stdint.h>
#include <stdio.h>

#include "spa_batch.h"

/* Points a zeroed input at local variables, names the three output columns it wants, runs them
   through one spa_calculate_batch call, and prints either the rows or the refusal. The structures
   hold only addresses, so the variables must outlive the call. */
int main(void) {
    /* 2024-06-21 12:00, 18:00 and 24:00 UTC */
    const int64_t time[] = {1718971200, 1718992800, 1719014400};
    const double latitude = 39.742476, longitude = -105.1786, elevation = 1830.14;
    const double pressure = 820, temperature = 11, delta_t = 69.2, delta_ut1 = 0.0,
                 refraction = 0.5667;
    double zenith[3], azimuth[3], distance[3];

    /* Slope, azm_rotation and solar_constant stay zero: they are read only for the incidence and
       irradiance outputs, which are not requested here. */
    spa_batch_input in = {0};
    in.count = 3;
    in.time = time;
    /* One tick is one second, so the six hours between instants are 21600 ticks. */
    in.ticks_per_second = 1;
    in.latitude = (spa_batch_array){&latitude, 0};
    in.longitude = (spa_batch_array){&longitude, 0};
    in.elevation = (spa_batch_array){&elevation, 0};
    in.pressure = (spa_batch_array){&pressure, 0};
    in.temperature = (spa_batch_array){&temperature, 0};
    in.delta_t = (spa_batch_array){&delta_t, 0};
    in.delta_ut1 = (spa_batch_array){&delta_ut1, 0};
    in.atmos_refract = (spa_batch_array){&refraction, 0};
    in.threads = 1;
    /* A column left null is not asked for. */
    spa_batch_output out = {0};
    out.apparent_zenith = zenith;
    out.azimuth = azimuth;
    out.earth_sun_distance = distance;

    size_t first_invalid = 0;
    int code = spa_calculate_batch(&in, &out, &first_invalid);
    if (code != 0) {
        fprintf(stderr, "refused: code %d at position %zu\n", code, first_invalid);
        return 1;
    }
    for (size_t i = 0; i < in.count; i++)
        printf("%zu: zenith %.6f, azimuth %.6f degrees, distance %.6f au\n", i, zenith[i],
               azimuth[i], distance[i]);
    return 0;
}
