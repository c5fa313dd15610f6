// libFuzzer target for libspa alone: the input's bytes are a call record, read
// as-is (a short input leaves the rest zero), for whichever function they
// select. Whatever the bytes, the call returns 0, an input code 1 to 17 or the
// unsupported-function code, and the same code as SPA_ZA would give, except
// that the incidence functions may refuse slope or azm_rotation (14, 15). A
// success fills every output of its function with a finite value in its
// range, leaves the inputs and the outputs of the other functions alone, and
// gives the intermediates and the position that SPA_ZA gives; a refusal
// touches nothing; and the same record always computes to the same bits.
#include <spa.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *why) {
    std::fprintf(stderr, "spa_fuzz: %s\n", why);
    std::abort();
}

// Padding is no field: the library may leave it, or not, as it likes.
void clear_padding(spa_data &spa) {
    auto *bytes = reinterpret_cast<unsigned char *>(&spa);
    const std::size_t after_minute = offsetof(spa_data, minute) + sizeof spa.minute;
    const std::size_t after_function = offsetof(spa_data, function) + sizeof spa.function;
    std::memset(bytes + after_minute, 0, offsetof(spa_data, second) - after_minute);
    std::memset(bytes + after_function, 0, offsetof(spa_data, jd) - after_function);
}

bool same_bytes(const spa_data &a, std::size_t from, std::size_t to, const spa_data &b) {
    return std::memcmp(reinterpret_cast<const unsigned char *>(&a) + from,
                       reinterpret_cast<const unsigned char *>(&b) + from, to - from) == 0;
}

#define FIELD_RANGE(first, last) \
    offsetof(spa_data, first), offsetof(spa_data, last) + sizeof(double)

bool in_range(double value, double lo, double hi) { return value >= lo && value <= hi; }
bool local_hour(double hours) { return hours >= 0.0 && hours < 24.0; }

void check_incidence(const spa_data &spa) {
    if (!in_range(spa.incidence, 0.0, 180.0)) fail("an incidence angle outside [0, 180]");
}

void check_rise_transit_set(const spa_data &spa) {
    if (!std::isfinite(spa.eot)) fail("an equation of time that is not finite");
    if (!local_hour(spa.suntransit)) fail("a sun transit outside [0, 24) hours");
    if (!in_range(spa.sta, -90.0, 90.0)) fail("a transit altitude outside [-90, 90]");
    const double events[] = {spa.sunrise, spa.sunset, spa.srha, spa.ssha};
    if (spa.sunrise == SPA_NO_RISE_SET) {
        for (double event : events) {
            if (event != SPA_NO_RISE_SET) fail("a day without sunrise that has another event");
        }
        return;
    }
    if (!local_hour(spa.sunrise) || !local_hour(spa.sunset)) {
        fail("a sunrise or sunset outside [0, 24) hours");
    }
    if (!in_range(spa.srha, -180.0, 180.0) || !in_range(spa.ssha, -180.0, 180.0)) {
        fail("a sunrise or sunset hour angle outside [-180, 180]");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    spa_data given;
    std::memset(&given, 0, sizeof given);
    std::memcpy(&given, data, std::min(size, sizeof given));
    clear_padding(given);
    const int function = given.function;
    const bool incidence = function == SPA_ZA_INC || function == SPA_ALL;
    const bool rise_transit_set = function == SPA_ZA_RTS || function == SPA_ALL;

    spa_data spa = given;
    const int code = spa_calculate(&spa);
    clear_padding(spa);

    spa_data zenith_azimuth = given;
    zenith_azimuth.function = SPA_ZA;
    const int zenith_azimuth_code = spa_calculate(&zenith_azimuth);
    clear_padding(zenith_azimuth);
    if (function >= SPA_ZA && function <= SPA_ALL && code != zenith_azimuth_code) {
        const bool surface_refused = incidence && (code == 14 || code == 15) &&
                                     (zenith_azimuth_code == 0 || zenith_azimuth_code > 15);
        if (!surface_refused) fail("a function refused otherwise than SPA_ZA");
    }

    if (code != 0) {
        if (!(code >= 1 && code <= 17) && code != SPA_ERR_UNSUPPORTED_FUNCTION) {
            fail("a return code outside the documented ones");
        }
        if ((code == SPA_ERR_UNSUPPORTED_FUNCTION) != (function < SPA_ZA || function > SPA_ALL)) {
            fail("the unsupported-function code for a supported function, or the reverse");
        }
        if (std::memcmp(&spa, &given, sizeof spa) != 0) fail("a refused record was written");
        return 0;
    }

    if (!std::isfinite(spa.zenith) || !std::isfinite(spa.azimuth) || !std::isfinite(spa.jd)) {
        fail("a success with a zenith, azimuth or Julian day that is not finite");
    }
    if (!same_bytes(spa, 0, offsetof(spa_data, function) + sizeof spa.function, given)) {
        fail("a success changed an input");
    }
    if (!same_bytes(spa, offsetof(spa_data, jd), offsetof(spa_data, eot), zenith_azimuth) ||
        !same_bytes(spa, FIELD_RANGE(zenith, azimuth), zenith_azimuth)) {
        fail("a success with intermediates or a position other than those of SPA_ZA");
    }
    if (incidence) {
        check_incidence(spa);
    } else if (!same_bytes(spa, FIELD_RANGE(incidence, incidence), given)) {
        fail("a success wrote the incidence angle without being asked for it");
    }
    if (rise_transit_set) {
        check_rise_transit_set(spa);
    } else if (!same_bytes(spa, FIELD_RANGE(eot, sta), given) ||
               !same_bytes(spa, FIELD_RANGE(suntransit, sunset), given)) {
        fail("a success wrote rise, transit or set fields without being asked for them");
    }

    spa_data again = given;
    if (spa_calculate(&again) != 0) fail("the same record refused the second time");
    clear_padding(again);
    if (std::memcmp(&again, &spa, sizeof spa) != 0) fail("the same record gave other bits");
    return 0;
}
