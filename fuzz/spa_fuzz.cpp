// libFuzzer target for libspa alone: the input's bytes are a call record, read
// as-is (a short input leaves the rest zero). Whatever the bytes, the call
// returns 0, an input code 1 to 17 or the unsupported-function code; a success
// gives a finite zenith, azimuth and Julian day and touches neither the inputs
// nor the fields that only other functions fill; a refusal touches nothing; and
// the same record always computes to the same bits.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    spa_data given;
    std::memset(&given, 0, sizeof given);
    std::memcpy(&given, data, std::min(size, sizeof given));
    clear_padding(given);

    spa_data spa = given;
    const int code = spa_calculate(&spa);
    clear_padding(spa);

    if (code != 0) {
        if (!(code >= 1 && code <= 17) && code != SPA_ERR_UNSUPPORTED_FUNCTION) {
            fail("a return code outside the documented ones");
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
    if (!same_bytes(spa, FIELD_RANGE(eot, sta), given) ||
        !same_bytes(spa, FIELD_RANGE(incidence, sunset), given)) {
        fail("a success wrote a field that only the other functions fill");
    }

    spa_data again = given;
    if (spa_calculate(&again) != 0) fail("the same record refused the second time");
    clear_padding(again);
    if (std::memcmp(&again, &spa, sizeof spa) != 0) fail("the same record gave other bits");
    return 0;
}
