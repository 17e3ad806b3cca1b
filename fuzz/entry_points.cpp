// libFuzzer harness over the native entry points of the catalogue.
//
// An input names its entry point: it begins with the name and a colon
// ("ffsp:"), so that a seed keeps its function when the catalogue grows; an
// input that names none is rejected.  The rest is decoded into x, aldp and
// the 11 slots of param.  The entry point is called on exactly-sized heap
// copies of them, so that a read or write past an argument is caught by
// AddressSanitizer.  Every call must
//   - leave its arguments' bits as they were (they are input only),
//   - give the same bits when repeated,
//   - give the same bits when the slots the catalogue says it does not read
//     change,
//   - give +0.0 outside a spectrum function's range (x <= param(8) or x >= 1).
// A hang is caught by libFuzzer's -timeout, undefined behaviour by UBSan.
//
// Decoding: each of the 13 values is one mode byte followed by its payload;
// an exhausted input gives 0.  The modes reach what raw bit patterns alone
// seldom give: x inside (param(8), 1), just below 1, and the special values.
// One entry point per input, so that the slow inputs of one (fspens near 1
// sums some 10^8 terms) hold up only that one.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>

#include "kolvex/catalogue.hpp"

namespace {

namespace catalogue = kolvex::catalogue;

constexpr int param_size = 11;

constexpr double special[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 2.0, -2.0,
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::min(), -std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::epsilon(), 1.0 - std::numeric_limits<double>::epsilon() / 2,
    1.0 + std::numeric_limits<double>::epsilon(),
    1e-300, 1e300, 1.34e154, -1.34e154, 1e-8, 1e8, 0.75, 2.4e-5,
};

// Reads the input front to back; past its end every read gives 0.
class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    std::uint64_t word() {
        std::uint64_t w = 0;
        for (int i = 0; i < 8; ++i) w |= std::uint64_t{byte()} << (8 * i);
        return w;
    }

    // 53 random bits as a double in [0, 1).
    double unit() { return std::ldexp(static_cast<double>(word() >> 11), -53); }

    double value() {
        const std::uint8_t mode = byte();
        switch (mode % 5) {
        case 0: {
            const std::uint64_t bits = word();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 1: return (mode & 0x80) ? -unit() : unit();
        case 2: {
            const int k = byte() % 64;
            return 1.0 - std::ldexp(unit(), -k);
        }
        case 3: return special[byte() % std::size(special)];
        default: {
            const auto num = static_cast<std::int8_t>(byte());
            const int den = byte() + 1;
            return static_cast<double>(num) / den;
        }
        }
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Exactly-sized heap copies of the arguments, refilled before every call.
struct Arguments {
    double x, aldp, param[param_size];
    std::unique_ptr<double[]> hx{new double[1]};
    std::unique_ptr<double[]> haldp{new double[1]};
    std::unique_ptr<double[]> hparam{new double[param_size]};

    void refill() {
        hx[0] = x;
        haldp[0] = aldp;
        std::memcpy(hparam.get(), param, sizeof param);
    }

    bool untouched() const {
        return same_bits(hx[0], x) && same_bits(haldp[0], aldp)
               && std::memcmp(hparam.get(), param, sizeof param) == 0;
    }
};

[[noreturn]] void fail(const char *name, const char *what, const Arguments &a, double r1, double r2) {
    std::fprintf(stderr, "%s: %s\n  x = %a, aldp = %a\n  param =", name, what, a.x, a.aldp);
    for (double p : a.param) std::fprintf(stderr, " %a", p);
    std::fprintf(stderr, "\n  results %a and %a\n", r1, r2);
    std::abort();
}

// Calls f twice on fresh copies and once more with every slot of param that
// it does not read replaced by NaN.
template <class Call>
double check(const catalogue::Function &f, Arguments &a, Call call) {
    const char *name = f.name.data();
    a.refill();
    const double r1 = call(a);
    if (!a.untouched()) fail(name, "wrote through an argument", a, r1, r1);
    a.refill();
    const double r2 = call(a);
    if (!same_bits(r1, r2)) fail(name, "different bits when repeated", a, r1, r2);
    if (f.args == catalogue::Args::x) return r1;
    a.refill();
    for (int k = 0; k < param_size; ++k)
        if (!f.reads(k + 1)) a.hparam[k] = std::numeric_limits<double>::quiet_NaN();
    const double r3 = call(a);
    if (!same_bits(r1, r3)) fail(name, "depends on a slot it does not read", a, r1, r3);
    return r1;
}

void check_range_guard(const char *name, const Arguments &a, double r) {
    const bool outside = a.x <= a.param[7] || a.x >= 1.0;
    if (outside && !same_bits(r, 0.0)) fail(name, "not +0.0 outside the range", a, r, 0.0);
}

// The function an input names: the bytes before its first colon, among its
// first 16.  Consumes the name and the colon.
const catalogue::Function *named(const std::uint8_t *&data, std::size_t &size) {
    if (size == 0) return nullptr;
    const void *colon = std::memchr(data, ':', size < 16 ? size : 16);
    if (!colon) return nullptr;
    const std::size_t len = static_cast<const std::uint8_t *>(colon) - data;
    const std::size_t i =
        catalogue::find(std::string_view(reinterpret_cast<const char *>(data), len));
    if (i == catalogue::size) return nullptr;
    data += len + 1;
    size -= len + 1;
    return &catalogue::functions[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const catalogue::Function *f = named(data, size);
    if (!f) return -1;
    Reader in(data, size);
    Arguments a;
    a.x = in.value();
    a.aldp = in.value();
    for (double &p : a.param) p = in.value();

    const catalogue::Native native = f->native;
    double r;
    switch (f->args) {
    case catalogue::Args::x:
        r = check(*f, a, [&](Arguments &b) { return native.one(b.hx.get()); });
        break;
    case catalogue::Args::x_param:
        r = check(*f, a, [&](Arguments &b) { return native.two(b.hx.get(), b.hparam.get()); });
        break;
    default:
        r = check(*f, a, [&](Arguments &b) {
            return native.three(b.hx.get(), b.haldp.get(), b.hparam.get());
        });
        break;
    }
    if (f->is_spectrum()) check_range_guard(f->name.data(), a, r);
    return 0;
}
