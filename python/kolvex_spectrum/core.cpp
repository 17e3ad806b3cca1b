// The extension module kolvex_spectrum._core: the one compiled part of the
// physics layer, a native Spectrum over kolvex/physics.hpp, made once from
// (param, terms, aldp, fast), which the Python class holds and forwards to.
//
//   Spectrum(param, terms, aldp, fast)   the names parsed and the rules checked
//                                        here, once (kolvex/rules.hpp)
//     .names                             the F names of its terms, in order
//     .sums(x, workers), .terms(x, workers), .density(x, cos_theta, P, charge, workers)
//     .integrate(edges, workers) -> (F, G)
//     .table(edges, cos_edges, P, charge, workers) -> (x, cos theta) table
//     .cells() -> (edges, bound_f, bound_g) of its envelope
//     .draw(P, charge, bit_generators, sizes, workers, x, cos_theta, weight)
//     .fill(P, charge, bit_generators, sizes, workers, x_edges, cos_edges) -> (sums, sums2)
//   physical_param(...), available_workers(), resolve_workers(workers),
//   muon_error(P, charge), workers_error(workers), check_edges(edges, low, high, name, low_name)
//
// Bound with pybind11: its casts of arrays and tuples and its mapping of the
// C++ exceptions (RuleError and every std::invalid_argument and
// std::domain_error to ValueError, std::bad_alloc to MemoryError) keep the
// binding to the calls themselves.  Every loop runs without the interpreter
// lock; integrate and table take it back every 64 bins, and draw and fill
// every Sampler::check_every proposals, on the calling thread, to look for a
// signal: an interrupt ends the call with its exception, which wins over any
// other error of the same call.
//
// The envelope of the sampler is built once per Spectrum, on first use,
// without the interpreter lock (two threads may build it; the first one
// stored is kept), and never changed: a bound that a proposed point exceeds
// is raised in the chunk's own copy, and that chunk alone starts again.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/random/bitgen.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "kolvex/fast.hpp"
#include "kolvex/integrate.hpp"
#include "kolvex/parallel.hpp"
#include "kolvex/physics.hpp"
#include "kolvex/rules.hpp"
#include "kolvex/sample.hpp"

namespace py = pybind11;

namespace {

// The native spectra made and the envelopes built in this process: what the
// tests read to show that the names are parsed and the rules checked once per
// Spectrum, and its envelope built once.
std::atomic<unsigned long long> spectra_made{0}, envelopes_made{0};

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The interpreter lock released for a block; the calling thread takes it
// back to look for a signal.
class Released {
public:
    Released() : saved_(PyEval_SaveThread()) {}
    ~Released() { PyEval_RestoreThread(saved_); }
    Released(const Released &) = delete;
    Released &operator=(const Released &) = delete;
    // True if a signal handler raised (its exception is then set).
    bool signalled() {
        PyEval_RestoreThread(saved_);
        const bool raised = PyErr_CheckSignals() < 0;
        saved_ = PyEval_SaveThread();
        return raised;
    }
    PyThreadState *&state() { return saved_; }

private:
    PyThreadState *saved_;
};

// A signal that came during a call wins over an error of the same call: the
// handler's exception is already set.  Rethrows the error otherwise.
void finish(bool interrupted, const std::exception_ptr &failure) {
    if (!interrupted) interrupted = PyErr_CheckSignals() < 0;
    if (interrupted) throw py::error_already_set();
    if (failure) std::rethrow_exception(failure);
}

// A new float64 array of x's shape followed by the extra dimensions.
py::array_t<double> result(const py::array &x, std::initializer_list<py::ssize_t> extra) {
    std::vector<py::ssize_t> shape(x.shape(), x.shape() + x.ndim());
    shape.insert(shape.end(), extra.begin(), extra.end());
    if (shape.size() > 64) throw py::value_error("x has too many dimensions");
    return py::array_t<double>(shape);
}

// A NumPy bit generator as a C++ uniform random bit generator.
struct BitGenerator {
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    result_type operator()() { return bitgen->next_uint64(bitgen->state); }
    bitgen_t *bitgen;
};

// Ends a call's chunks at a signal.  The thread that made the call (one of
// the workers) takes the interpreter lock back when asked, to look for one;
// the other workers see the flag it leaves.
class Interrupt {
public:
    explicit Interrupt(Released &released)
        : released_(released), caller_(std::this_thread::get_id()) {}

    bool operator()() {
        if (raised_.load(std::memory_order_relaxed)) return true;
        if (std::this_thread::get_id() != caller_) return false;
        const bool raised = released_.signalled();
        if (raised) raised_.store(true, std::memory_order_relaxed);
        return raised;
    }
    bool raised() const { return raised_.load(std::memory_order_relaxed); }

private:
    Released &released_;
    const std::thread::id caller_;
    std::atomic<bool> raised_{false};
};

// The chunks to be drawn now: their bit generators (held in a tuple while
// they are used) and sizes.
struct Chunks {
    py::tuple generators;
    std::vector<bitgen_t *> bitgens;
    std::vector<std::size_t> sizes;
    unsigned workers = 1;

    Chunks(const py::object &gens, const py::object &sizes_obj, long long workers_arg) {
        generators = py::tuple(gens);
        const py::tuple size_tuple(sizes_obj);
        if (size_tuple.size() != generators.size())
            throw py::value_error("one size is needed for each bit generator");
        for (std::size_t k = 0; k < generators.size(); ++k) {
            // The bit generator, held in the tuple, holds its capsule.
            const py::capsule capsule = generators[k].attr("capsule");
            auto *bitgen = static_cast<bitgen_t *>(PyCapsule_GetPointer(capsule.ptr(), "BitGenerator"));
            if (!bitgen) throw py::error_already_set();
            if (!py::isinstance<py::int_>(size_tuple[k]))
                throw py::type_error("a chunk's size must be an int");
            const Py_ssize_t m = PyLong_AsSsize_t(size_tuple[k].ptr());
            if (m == -1 && PyErr_Occurred()) throw py::error_already_set();  // OverflowError
            if (m < 0) throw py::value_error("a chunk's size must be >= 0");
            bitgens.push_back(bitgen);
            sizes.push_back(static_cast<std::size_t>(m));
        }
        workers = kolvex::resolve_workers(static_cast<long>(workers_arg));
    }

    std::size_t events() const {
        std::size_t total = 0;
        for (std::size_t m : sizes) total += m;
        return total;
    }
};

// The events of one chunk, one at a time into sink.put(i, event).  The chunk
// comes whole from one envelope that none of its proposed points exceeded:
// after a violation (the sampler's own copy of the envelope then holds the
// raised bound) the chunk starts again, sink.restart() discarding what it
// holds, and the events go on from the chunk's own bit stream.  So a chunk's
// events depend on its bit generator and the run's envelope alone.  stop is
// asked every Sampler::check_every proposals; false when it ended the chunk.
template <class Sink, class Stop>
bool draw_chunk(kolvex::Sampler sampler, bitgen_t *bitgen, std::size_t m, Sink &sink, Stop &stop) {
    BitGenerator g{bitgen};
    std::size_t seen = sampler.violations();
    kolvex::Event e;
    for (std::size_t i = 0; i < m; ++i) {
        if (!sampler(g, e, stop)) return false;
        if (sampler.violations() != seen) {
            seen = sampler.violations();
            sink.restart();
            i = 0;
        }
        sink.put(i, e);
    }
    return true;
}

struct ArraySink {
    double *x, *c, *w;
    void restart() {}
    void put(std::size_t i, const kolvex::Event &e) {
        x[i] = e.x;
        c[i] = e.cos_theta;
        w[i] = e.weight;
    }
};

// Bins along one axis with an underflow and an overflow bin: index 0 below
// edges[0], index j for [edges[j - 1], edges[j]), the last bin closed (a
// value equal to the last edge counts in it, as numpy.histogram counts it),
// the overflow index beyond.
//
// Where the edges are equal-width (each within a bin's width of where equal
// widths would put it, as numpy.linspace makes them), the bin is first
// computed from v and then corrected against the edges until edges[j - 1]
// <= v < edges[j]: the same bin as the binary search over the edges gives,
// for every v, at the cost of a multiplication and a comparison or two.
struct Axis {
    std::vector<double> edges;
    bool equal_width = false;
    double scale = 0;  // bins per unit of v, for the first guess

    Axis() = default;  // no axis: a histogram over x alone has no cos(theta) axis
    explicit Axis(std::vector<double> e) : edges(std::move(e)) {
        const std::size_t n = edges.size() - 1;
        const double lo = edges.front(), width = (edges.back() - lo) / static_cast<double>(n);
        equal_width = width > 0 && std::isfinite(width);
        for (std::size_t j = 0; equal_width && j <= n; ++j)
            equal_width = std::abs(edges[j] - (lo + static_cast<double>(j) * width)) <= width;
        scale = equal_width ? 1 / width : 0;
    }
    std::size_t flow_bins() const { return edges.size() + 1; }
    std::size_t index(double v) const {
        if (v < edges.front()) return 0;
        if (!(v < edges.back())) return v == edges.back() ? edges.size() - 1 : edges.size();
        if (!equal_width)
            return static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), v) -
                                            edges.begin());
        // edges.front() <= v < edges.back(): the answer j is in [1, n].
        const std::size_t n = edges.size() - 1;
        const double guess = (v - edges.front()) * scale;
        std::size_t j = guess < 1 ? 1 : std::min(n, static_cast<std::size_t>(guess) + 1);
        while (v < edges[j - 1]) --j;
        while (!(v < edges[j])) ++j;
        return j;
    }
};

Axis axis(const Doubles &e) {
    if (e.ndim() != 1 || e.size() < 2) throw py::value_error("an axis needs at least two edges");
    return Axis(std::vector<double>(e.data(), e.data() + e.size()));
}

// The sums of weights and of squared weights per bin (flow bins included) of
// one chunk.
struct HistogramSink {
    const Axis *x, *c;  // c null for a histogram over x alone
    std::vector<double> sum, sum2;
    HistogramSink(const Axis *x_axis, const Axis *c_axis)
        : x(x_axis), c(c_axis),
          sum(x->flow_bins() * (c ? c->flow_bins() : 1), 0.0), sum2(sum.size(), 0.0) {}
    void restart() {
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(sum2.begin(), sum2.end(), 0.0);
    }
    void put(std::size_t, const kolvex::Event &e) {
        const std::size_t b = c ? x->index(e.x) * c->flow_bins() + c->index(e.cos_theta) : x->index(e.x);
        sum[b] += e.weight;
        sum2[b] += e.weight * e.weight;
    }
};

// A 1-d C-contiguous writable float64 array of `size` elements.
double *output(const py::object &obj, std::size_t size, const char *name) {
    if (!py::isinstance<py::array>(obj)) throw py::type_error(std::string(name) + " must be a numpy array");
    const auto a = py::reinterpret_borrow<py::array>(obj);
    if (!a.dtype().is(py::dtype::of<double>()) || a.ndim() != 1 ||
        !(a.flags() & py::array::c_style) || !a.writeable() ||
        static_cast<std::size_t>(a.size()) != size)
        throw py::value_error(std::string(name) +
                              " must be a writable contiguous float64 array of the chunks' " +
                              std::to_string(size) + " events");
    return static_cast<double *>(const_cast<void *>(a.data()));
}

kolvex::Params params_of(const py::array &param) {
    std::vector<std::size_t> shape(param.shape(), param.shape() + param.ndim());
    kolvex::require(kolvex::rules::param(shape));
    const Doubles p = Doubles::ensure(param);
    if (!p) throw py::error_already_set();
    return kolvex::params_from_slots(p.data());
}

kolvex::TermSet term_set(const py::object &terms, std::string &preset) {
    kolvex::TermSet set;
    if (py::isinstance<py::str>(terms)) {
        const std::string name = terms.cast<std::string>();
        kolvex::require(kolvex::rules::preset_or_term(name, set));
        if (kolvex::rules::find_preset(name)) preset = name;
        return set;
    }
    if (!py::isinstance<py::tuple>(terms)) throw py::type_error("terms must be a tuple of names");
    for (const py::handle item : terms) {
        if (!py::isinstance<py::str>(item))
            throw py::type_error(std::string("a term is named by a str, not ") +
                                 Py_TYPE(item.ptr())->tp_name);
        kolvex::require(kolvex::rules::add(set, item.cast<std::string>()));
    }
    return set;
}

// The native Spectrum: the C++ one, made once, and its envelope, built on
// first use.
class Spectrum {
public:
    Spectrum(const py::array &param, const py::object &terms, std::optional<double> aldp,
             bool fast)
        : spectrum_(make(param, terms, aldp, fast)) {
        spectra_made.fetch_add(1, std::memory_order_relaxed);
    }

    py::tuple names() const {
        const kolvex::TermSet &set = spectrum_.terms();
        py::tuple out(set.size());
        for (std::size_t i = 0; i < set.size(); ++i)
            out[i] = py::str(std::string(kolvex::f_function(set[i]).name));
        return out;
    }
    const kolvex::Spectrum &spectrum() const { return spectrum_; }

    // F and G at one x as two NumPy float64 scalars: evaluate of a float on
    // one thread, without the arrays of the general path.
    py::tuple scalar(double x) const {
        static const py::handle float64 = py::object(py::module_::import("numpy").attr("float64")).release();
        const auto [f, g] = spectrum_.evaluate(x);
        return py::make_tuple(float64(f), float64(g));
    }

    py::array_t<double> sums(const Doubles &x, long long workers) const {
        const unsigned threads = kolvex::resolve_workers(static_cast<long>(workers));
        py::array_t<double> out = result(x, {2});
        const double *xs = x.data();
        double *o = out.mutable_data();
        const auto n = static_cast<std::size_t>(x.size());
        run_bins([&](const auto &stop) { spectrum_.evaluate_many(xs, n, o, threads, stop); });
        return out;
    }

    py::array_t<double> terms(const Doubles &x, long long workers) const {
        const unsigned threads = kolvex::resolve_workers(static_cast<long>(workers));
        py::array_t<double> out =
            result(x, {static_cast<py::ssize_t>(spectrum_.terms().size()), 2});
        const double *xs = x.data();
        double *o = out.mutable_data();
        const auto n = static_cast<std::size_t>(x.size());
        run_bins([&](const auto &stop) { spectrum_.evaluate_terms_many(xs, n, o, threads, stop); });
        return out;
    }

    py::array_t<double> density(const Doubles &x, const Doubles &cos_theta, double polarization,
                                int charge, long long workers) const {
        kolvex::require(kolvex::rules::muon(polarization, charge));
        const unsigned threads = kolvex::resolve_workers(static_cast<long>(workers));
        if (x.ndim() != cos_theta.ndim() ||
            !std::equal(x.shape(), x.shape() + x.ndim(), cos_theta.shape()))
            throw py::value_error("x and cos_theta must have the same shape");
        py::array_t<double> out = result(x, {});
        const double *xs = x.data(), *cs = cos_theta.data();
        double *o = out.mutable_data();
        const auto n = static_cast<std::size_t>(x.size());
        run_bins([&](const auto &stop) { spectrum_.density_many(xs, cs, n, polarization, charge, o, threads, stop); });
        return out;
    }

    py::tuple integrate(const Doubles &edges, long long workers) const {
        const unsigned threads = kolvex::resolve_workers(static_cast<long>(workers));
        const std::vector<double> e = vector_of(edges);
        // Refused by kolvex::integrate's check, before any bin: no output then.
        const auto bins = static_cast<py::ssize_t>(std::max<std::size_t>(e.size(), 1) - 1);
        py::array_t<double> f(bins), g(bins);
        double *fo = f.mutable_data(), *go = g.mutable_data();
        run_bins([&](const auto &stop) {
            kolvex::integrate(spectrum_, e.data(), e.size(), fo, go, stop, threads);
        });
        return py::make_tuple(f, g);
    }

    py::array_t<double> table(const Doubles &edges, const Doubles &cos_edges, double polarization,
                              int charge, long long workers) const {
        const unsigned threads = kolvex::resolve_workers(static_cast<long>(workers));
        const std::vector<double> e = vector_of(edges), c = vector_of(cos_edges);
        // Refused by kolvex::integrate's checks, before any bin: no output then.
        py::array_t<double> out({static_cast<py::ssize_t>(std::max<std::size_t>(e.size(), 1) - 1),
                                 static_cast<py::ssize_t>(std::max<std::size_t>(c.size(), 1) - 1)});
        double *o = out.mutable_data();
        run_bins([&](const auto &stop) {
            kolvex::integrate(spectrum_, e.data(), e.size(), c.data(), c.size(), polarization,
                              charge, o, stop, threads);
        });
        return out;
    }

    py::tuple cells() const {
        const std::shared_ptr<const kolvex::Envelope> env = envelope();
        const auto n = static_cast<py::ssize_t>(env->cells());
        py::array_t<double> edges(n + 1), bf(n), bg(n);
        std::copy(env->edges().begin(), env->edges().end(), edges.mutable_data());
        for (py::ssize_t i = 0; i < n; ++i) {
            bf.mutable_data()[i] = env->bound_f(static_cast<std::size_t>(i));
            bg.mutable_data()[i] = env->bound_g(static_cast<std::size_t>(i));
        }
        return py::make_tuple(edges, bf, bg);
    }

    void draw(double polarization, int charge, const py::object &generators,
              const py::object &sizes, long long workers, const py::object &xo,
              const py::object &co, const py::object &wo) const {
        const Chunks chunks(generators, sizes, workers);
        const std::size_t total = chunks.events();
        double *x = output(xo, total, "x"), *c = output(co, total, "cos_theta"),
               *w = output(wo, total, "weight");
        std::vector<std::size_t> offset(chunks.sizes.size(), 0);
        for (std::size_t k = 1; k < offset.size(); ++k) offset[k] = offset[k - 1] + chunks.sizes[k - 1];
        run_chunks(chunks, polarization, charge,
                   [&](std::size_t k, const kolvex::Sampler &sampler, Interrupt &interrupt) {
                       ArraySink sink{x + offset[k], c + offset[k], w + offset[k]};
                       draw_chunk(sampler, chunks.bitgens[k], chunks.sizes[k], sink, interrupt);
                   });
    }

    py::tuple fill(double polarization, int charge, const py::object &generators,
                   const py::object &sizes, long long workers, const Doubles &x_edges,
                   const std::optional<Doubles> &cos_edges) const {
        const Chunks chunks(generators, sizes, workers);
        const Axis x_axis = axis(x_edges);
        const bool two = cos_edges.has_value();
        const Axis c_axis = two ? axis(*cos_edges) : Axis{};
        const std::size_t bins = x_axis.flow_bins() * (two ? c_axis.flow_bins() : 1);
        py::array_t<double> sum(static_cast<py::ssize_t>(bins)), sum2(static_cast<py::ssize_t>(bins));
        double *s = sum.mutable_data(), *s2 = sum2.mutable_data();
        std::fill(s, s + bins, 0.0);
        std::fill(s2, s2 + bins, 0.0);
        // Each chunk into its own partial histogram, added into the sums in
        // the chunks' order as soon as every earlier chunk is in: the same
        // sums whichever thread drew which chunk, and partials held only for
        // the few chunks that finish ahead of an earlier one.
        const std::size_t n = chunks.sizes.size();
        std::vector<std::unique_ptr<HistogramSink>> finished(n);
        std::size_t next = 0;
        std::mutex merging;
        run_chunks(chunks, polarization, charge,
                   [&](std::size_t k, const kolvex::Sampler &sampler, Interrupt &interrupt) {
                       auto partial = std::make_unique<HistogramSink>(&x_axis, two ? &c_axis : nullptr);
                       if (!draw_chunk(sampler, chunks.bitgens[k], chunks.sizes[k], *partial, interrupt))
                           return;
                       const std::lock_guard<std::mutex> hold(merging);
                       finished[k] = std::move(partial);
                       for (; next < n && finished[next]; ++next) {
                           const HistogramSink &p = *finished[next];
                           for (std::size_t b = 0; b < bins; ++b) {
                               s[b] += p.sum[b];
                               s2[b] += p.sum2[b];
                           }
                           finished[next].reset();
                       }
                   });
        return py::make_tuple(sum, sum2);
    }

private:
    static kolvex::Spectrum make(const py::array &param, const py::object &terms,
                                 std::optional<double> aldp, bool fast) {
        const kolvex::Params p = params_of(param);
        if (aldp) kolvex::require(kolvex::rules::aldp(*aldp));
        std::string preset;
        const kolvex::TermSet set = term_set(terms, preset);
        const kolvex::TermsEvaluator evaluator = fast ? kolvex::fast::evaluate_terms : nullptr;
        const kolvex::SumsEvaluator sums = fast ? kolvex::fast::evaluate_sums : nullptr;
        if (!preset.empty())
            return aldp ? kolvex::Spectrum(p, preset, *aldp, evaluator, sums)
                        : kolvex::Spectrum(p, preset, evaluator, sums);
        return kolvex::Spectrum(p, set, aldp.value_or(0.0), aldp.has_value(), evaluator, sums);
    }

    // A private copy, so that no other thread can change the values meanwhile.
    static std::vector<double> vector_of(const Doubles &a) {
        if (a.ndim() != 1) throw py::value_error("edges must be one-dimensional");
        return std::vector<double>(a.data(), a.data() + a.size());
    }

    // work(stop) without the interpreter lock, stop() looking for a signal.
    template <class Work>
    static void run_bins(const Work &work) {
        std::exception_ptr failure;
        bool interrupted = false;
        {
            Released released;
            const auto stop = [&] { return interrupted = released.signalled(); };
            try {
                work(stop);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        finish(interrupted, failure);
    }

    std::shared_ptr<const kolvex::Envelope> envelope() const {
        {
            const std::lock_guard<std::mutex> hold(envelope_lock_);
            if (envelope_) return envelope_;
        }
        std::shared_ptr<const kolvex::Envelope> built;
        {
            py::gil_scoped_release release;
            built = std::make_shared<const kolvex::Envelope>(spectrum_);
            envelopes_made.fetch_add(1, std::memory_order_relaxed);
        }
        const std::lock_guard<std::mutex> hold(envelope_lock_);
        if (!envelope_) envelope_ = built;
        return envelope_;
    }

    // task(k, sampler, interrupt) for every chunk k on the chunks' workers,
    // without the interpreter lock; the sampler, a copy of the run's, is
    // built once per call from the envelope.  Chunks not begun when an
    // interrupt came are skipped.
    template <class Task>
    void run_chunks(const Chunks &chunks, double polarization, int charge, const Task &task) const {
        const std::shared_ptr<const kolvex::Envelope> env = envelope();
        std::exception_ptr failure;
        bool interrupted = false;
        try {
            const kolvex::Sampler sampler(*env, polarization, charge);
            Released released;
            Interrupt interrupt(released);
            try {
                // The calling thread keeps looking for a signal until every
                // worker has stopped: their chunks end at the flag it leaves.
                kolvex::parallel_for(chunks.sizes.size(), chunks.workers, [&](std::size_t k) {
                    if (!interrupt.raised()) task(k, sampler, interrupt);
                }, [&interrupt] { return interrupt(); });
            } catch (...) {
                failure = std::current_exception();
            }
            interrupted = interrupt.raised();
        } catch (...) {
            failure = std::current_exception();
        }
        finish(interrupted, failure);
    }

    const kolvex::Spectrum spectrum_;
    mutable std::mutex envelope_lock_;
    mutable std::shared_ptr<const kolvex::Envelope> envelope_;
};

py::array_t<double> physical_param(double rho, double eta, double xi, double delta, double m_e,
                                   double m_mu, double alpha) {
    kolvex::Params p;
    const std::string why = kolvex::make_physical_param(p, rho, eta, xi, delta, m_e, m_mu, alpha);
    if (!why.empty()) throw py::value_error(why);
    py::array_t<double> out(11);
    std::memcpy(out.mutable_data(), &p, sizeof p);
    return out;
}

void check_edges(const Doubles &edges, double low, double high, const std::string &name,
                 const std::string &low_name) {
    if (edges.ndim() != 1) throw py::type_error("edges must be a contiguous 1-D float64 array");
    kolvex::require(kolvex::rules::edges(edges.data(), static_cast<std::size_t>(edges.size()), low,
                                         high, name, low_name));
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled core of kolvex_spectrum: a native Spectrum and the rules.";
    py::class_<Spectrum>(m, "Spectrum", "The native spectrum the Python Spectrum holds.")
        .def(py::init<const py::array &, const py::object &, std::optional<double>, bool>(),
             py::arg("param"), py::arg("terms"), py::arg("aldp"), py::arg("fast"))
        .def_property_readonly("names", &Spectrum::names)
        .def("scalar", &Spectrum::scalar, py::arg("x"))
        .def("sums", &Spectrum::sums, py::arg("x"), py::arg("workers"))
        .def("terms", &Spectrum::terms, py::arg("x"), py::arg("workers"))
        .def("density", &Spectrum::density, py::arg("x"), py::arg("cos_theta"),
             py::arg("polarization"), py::arg("charge"), py::arg("workers"))
        .def("integrate", &Spectrum::integrate, py::arg("edges"), py::arg("workers"))
        .def("table", &Spectrum::table, py::arg("edges"), py::arg("cos_edges"),
             py::arg("polarization"), py::arg("charge"), py::arg("workers"))
        .def("cells", &Spectrum::cells)
        .def("draw", &Spectrum::draw, py::arg("polarization"), py::arg("charge"),
             py::arg("bit_generators"), py::arg("sizes"), py::arg("workers"), py::arg("x"),
             py::arg("cos_theta"), py::arg("weight"))
        .def("fill", &Spectrum::fill, py::arg("polarization"), py::arg("charge"),
             py::arg("bit_generators"), py::arg("sizes"), py::arg("workers"), py::arg("x_edges"),
             py::arg("cos_edges"));
    m.def("spectra_made", [] { return spectra_made.load(); },
          "The native spectra made so far: each parsed its names and checked the rules once.");
    m.def("envelopes_made", [] { return envelopes_made.load(); },
          "The envelopes built so far, each once for its spectrum.");
    m.def("physical_param", &physical_param, py::arg("rho"), py::arg("eta"), py::arg("xi"),
          py::arg("delta"), py::arg("m_e"), py::arg("m_mu"), py::arg("alpha"),
          "The parameter vector.");
    m.def("available_workers", &kolvex::available_workers,
          "The cores this process may use, which workers=-1 takes.");
    m.def("resolve_workers", [](long long workers) {
        // No more threads than cores: a sample's round has as many chunks.
        return std::min(kolvex::resolve_workers(static_cast<long>(workers)),
                        kolvex::available_workers());
    }, py::arg("workers"), "The number of threads: workers, at most every core (-1).");
    m.def("muon_error", [](double polarization, double charge) {
        return kolvex::rules::muon(polarization, charge).message;
    }, py::arg("polarization"), py::arg("charge"),
          "What the rules refuse in a polarization and charge, or ''.");
    m.def("workers_error", [](long long workers) {
        return kolvex::rules::workers(workers).message;
    }, py::arg("workers"), "What the rules refuse in a number of workers, or ''.");
    m.def("check_edges", &check_edges, py::arg("edges"), py::arg("low"), py::arg("high"),
          py::arg("name"), py::arg("low_name"), "ValueError, naming the edge at fault, unless "
          "the edges are at least two, strictly increasing, in [low, high].");
}
