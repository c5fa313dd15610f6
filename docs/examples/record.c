/* One observation through the record: the published reference observation. */
#include <stdio.h>

#include "spa.h"

/* Fills one zeroed spa_data, lets spa_calculate write its results into the same record, and prints
   them only when the code is 0. */
int main(void) {
    spa_data spa = {0};
    spa.year = 2003;
    spa.month = 10;
    spa.day = 17;
    spa.hour = 12;
    spa.minute = 30;
    spa.second = 30;
    /* The clock fields are local time: 12:30:30 at -7 hours is 19:30:30 UTC. */
    spa.timezone = -7.0;
    spa.delta_ut1 = 0;
    spa.delta_t = 67;
    spa.longitude = -105.1786;
    spa.latitude = 39.742476;
    spa.elevation = 1830.14;
    spa.pressure = 820;
    spa.temperature = 11;
    spa.slope = 30;
    spa.azm_rotation = -10;
    spa.atmos_refract = 0.5667;
    /* Selects incidence, which reads slope and azm_rotation, as well as the rise, transit and set
       fields printed below. */
    spa.function = SPA_ALL;

    int code = spa_calculate(&spa);
    if (code != 0) {
        fprintf(stderr, "spa_calculate refused input %d\n", code);
        return 1;
    }
    printf("zenith     %.6f degrees\n", spa.zenith);
    printf("azimuth    %.6f degrees\n", spa.azimuth);
    printf("incidence  %.6f degrees\n", spa.incidence);
    printf("eot        %.6f minutes\n", spa.eot);
    printf("sunrise    %.6f hours\n", spa.sunrise);
    printf("transit    %.6f hours\n", spa.suntransit);
    printf("sunset     %.6f hours\n", spa.sunset);
    return 0;
}
