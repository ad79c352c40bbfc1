// gifinter's and gifrsize's conversion on any bytes.  The first byte picks
// a copy (even) or a resize (odd) to the size of the next two, 1 to 64 on
// a side; the rest is the GIF.  A small pixel budget keeps every input
// fast.  Whatever the conversion writes must read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "toolkit/gif_copy.h"

namespace {

imr_kit::PixelBudget small_budget() {
    imr_kit::PixelBudget budget;
    budget.frame = 1L << 16;
    budget.total = 1L << 18;
    return budget;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    imr_kit::GifTarget target;
    if (data[0] & 1) {
        target.width = 1 + data[1] % 64;
        target.height = 1 + data[2] % 64;
    }
    const imr_kit::PixelBudget budget = small_budget();
    std::vector<unsigned char> out, again;
    std::string error;
    if (!imr_kit::convert_gif(data + 3, size - 3, target, budget, &out, &error)) return 0;
    if (!imr_kit::convert_gif(out.data(), out.size(), imr_kit::GifTarget{}, budget, &again, &error)) {
        std::fprintf(stderr, "the GIF written does not read back: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
