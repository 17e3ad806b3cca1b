// The extension module kolvex_spectrum._sample_core: the event generator of
// kolvex/sample.hpp for Python, drawing its random bits from NumPy bit
// generators, one per chunk of a run, the chunks shared among threads.
//
//   envelope(terms, param, aldp[, fast]) -> capsule the cells and their bounds
//                                               (fast: the fast evaluation of
//                                               the terms, kolvex/fast.hpp)
//   cells(envelope) -> (edges, bound_f, bound_g)  the same, as arrays
//   draw(envelope, P, charge, bit_generators, sizes, workers, x, cos_theta, weight)
//       the events of the chunks, one after another, into the three arrays
//   fill(envelope, P, charge, bit_generators, sizes, workers, x_edges, cos_edges)
//       -> (sums of weights, sums of squared weights) per bin, flow bins included
//   resolve_workers(workers) -> the number of threads
//
// Chunk k draws from bit_generators[k] alone, with its own copy of a sampler
// made once per call from the envelope, which is never changed: a chunk's
// events are the same bits whichever thread draws it, and whatever ran
// before.  The bit generators are the caller's own, used by nothing else
// meanwhile, held in a tuple while they are used; draw() and fill() run
// without the interpreter lock, which the calling thread takes back every
// Sampler::check_every proposals to look for a signal: an interrupt ends the
// call (the other threads stop at their next check) with its exception,
// which wins over any other error of the same call.  Checks of
// the arguments' meaning (|P| <= 1, ...) are the Python layer's; here they are
// enforced again by the C++ classes, as ValueError.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#define NPY_TARGET_VERSION NPY_2_0_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/random/bitgen.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kolvex/fast.hpp"
#include "kolvex/parallel.hpp"
#include "kolvex/sample.hpp"
#include "spectrum_args.h"

namespace {

constexpr const char *envelope_name = "kolvex_spectrum._sample_core.Envelope";

// A NumPy bit generator as a C++ uniform random bit generator.
struct BitGenerator {
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    result_type operator()() { return bitgen->next_uint64(bitgen->state); }
    bitgen_t *bitgen;
};

// Sets the Python error for a C++ exception caught by the caller.
void set_error(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::invalid_argument &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::domain_error &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
}

void envelope_free(PyObject *capsule) {
    delete static_cast<kolvex::Envelope *>(PyCapsule_GetPointer(capsule, envelope_name));
}

kolvex::Envelope *envelope_of(PyObject *capsule) {
    return static_cast<kolvex::Envelope *>(PyCapsule_GetPointer(capsule, envelope_name));
}

using kolvexmodule::term_set;

PyObject *envelope(PyObject *, PyObject *args) {
    PyObject *names, *param_obj;
    double aldp;
    int fast = 0;
    if (!PyArg_ParseTuple(args, "OOd|p:envelope", &names, &param_obj, &aldp, &fast))
        return nullptr;
    kolvex::TermSet set;
    if (!term_set(names, set)) return nullptr;
    PyArrayObject *param = reinterpret_cast<PyArrayObject *>(PyArray_FROMANY(
        param_obj, NPY_DOUBLE, 1, 1, NPY_ARRAY_IN_ARRAY));
    if (!param) return nullptr;
    if (PyArray_SIZE(param) != 11) {
        Py_DECREF(param);
        PyErr_SetString(PyExc_ValueError, "param must hold 11 numbers");
        return nullptr;
    }
    double p[11];
    const double *data = static_cast<const double *>(PyArray_DATA(param));
    for (int k = 0; k < 11; ++k) p[k] = data[k];
    Py_DECREF(param);

    kolvex::Envelope *env = nullptr;
    std::exception_ptr failure;
    Py_BEGIN_ALLOW_THREADS
    try {
        // The names were checked against the composition rules when the
        // spectrum was made.
        env = new kolvex::Envelope(kolvex::Spectrum(kolvex::params_from_slots(p), set, aldp, true,
                                                    fast ? kolvex::fast::evaluate_terms : nullptr));
    } catch (...) {
        failure = std::current_exception();
    }
    Py_END_ALLOW_THREADS
    if (failure) {
        set_error(failure);
        return nullptr;
    }
    PyObject *capsule = PyCapsule_New(env, envelope_name, envelope_free);
    if (!capsule) delete env;
    return capsule;
}

PyObject *new_vector(npy_intp n) { return PyArray_SimpleNew(1, &n, NPY_DOUBLE); }

PyObject *cells(PyObject *, PyObject *capsule) {
    const kolvex::Envelope *env = envelope_of(capsule);
    if (!env) return nullptr;
    const npy_intp n = static_cast<npy_intp>(env->cells());
    PyObject *edges = new_vector(n + 1), *bf = new_vector(n), *bg = new_vector(n);
    PyObject *result = nullptr;
    if (edges && bf && bg) {
        double *e = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(edges)));
        double *f = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(bf)));
        double *g = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(bg)));
        for (npy_intp i = 0; i <= n; ++i) e[i] = env->edges()[static_cast<std::size_t>(i)];
        for (npy_intp i = 0; i < n; ++i) {
            f[i] = env->bound_f(static_cast<std::size_t>(i));
            g[i] = env->bound_g(static_cast<std::size_t>(i));
        }
        result = PyTuple_Pack(3, edges, bf, bg);
    }
    Py_XDECREF(edges);
    Py_XDECREF(bf);
    Py_XDECREF(bg);
    return result;
}

// Arguments shared by draw() and fill(): a run's envelope, the muon, and
// its chunks to be drawn now (their bit generators and sizes).
struct Chunks {
    kolvex::Envelope *envelope = nullptr;
    double polarization = 1.0;
    int charge = -1;
    PyObject *generators = nullptr;  // a tuple holding the bit generators while they are used
    std::vector<bitgen_t *> bitgens;
    std::vector<std::size_t> sizes;
    unsigned workers = 1;

    ~Chunks() { Py_XDECREF(generators); }

    std::size_t events() const {
        std::size_t total = 0;
        for (std::size_t m : sizes) total += m;
        return total;
    }
};

// Fills `chunks` from (envelope, polarization, charge, bit generators, sizes,
// workers); false with the Python error set.
bool parse_chunks(PyObject *capsule, double polarization, int charge, PyObject *generators,
                  PyObject *sizes, long workers, Chunks &chunks) {
    chunks.envelope = envelope_of(capsule);
    if (!chunks.envelope) return false;
    chunks.polarization = polarization;
    chunks.charge = charge;
    chunks.generators = PySequence_Tuple(generators);
    if (!chunks.generators) return false;
    PyObject *size_tuple = PySequence_Tuple(sizes);
    if (!size_tuple) return false;
    const Py_ssize_t n = PyTuple_GET_SIZE(chunks.generators);
    bool ok = PyTuple_GET_SIZE(size_tuple) == n;
    if (!ok) PyErr_SetString(PyExc_ValueError, "one size is needed for each bit generator");
    for (Py_ssize_t k = 0; ok && k < n; ++k) {
        PyObject *bits = PyObject_GetAttrString(PyTuple_GET_ITEM(chunks.generators, k), "capsule");
        bitgen_t *bitgen = nullptr;
        if (bits) {
            bitgen = static_cast<bitgen_t *>(PyCapsule_GetPointer(bits, "BitGenerator"));
            Py_DECREF(bits);  // the bit generator, held in the tuple, holds its capsule
        }
        const Py_ssize_t m = PyLong_AsSsize_t(PyTuple_GET_ITEM(size_tuple, k));
        if (!bitgen || (m == -1 && PyErr_Occurred())) {
            ok = false;
        } else if (m < 0) {
            PyErr_SetString(PyExc_ValueError, "a chunk's size must be >= 0");
            ok = false;
        } else {
            try {
                chunks.bitgens.push_back(bitgen);
                chunks.sizes.push_back(static_cast<std::size_t>(m));
            } catch (const std::bad_alloc &) {
                PyErr_NoMemory();
                ok = false;
            }
        }
    }
    Py_DECREF(size_tuple);
    if (!ok) return false;
    try {
        chunks.workers = kolvex::resolve_workers(workers);
    } catch (...) {
        set_error(std::current_exception());
        return false;
    }
    return true;
}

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

// Ends a call's chunks at a signal.  The thread that made the call (one of
// the workers) takes the interpreter lock back when asked, to look for one;
// the other workers see the flag it leaves.
class Interrupt {
public:
    explicit Interrupt(PyThreadState *&saved) : saved_(saved), caller_(std::this_thread::get_id()) {}

    bool operator()() {
        if (raised_.load(std::memory_order_relaxed)) return true;
        if (std::this_thread::get_id() != caller_) return false;
        PyEval_RestoreThread(saved_);
        const bool raised = PyErr_CheckSignals() < 0;
        saved_ = PyEval_SaveThread();
        if (raised) raised_.store(true, std::memory_order_relaxed);
        return raised;
    }
    bool raised() const { return raised_.load(std::memory_order_relaxed); }

private:
    PyThreadState *&saved_;
    const std::thread::id caller_;
    std::atomic<bool> raised_{false};
};

// Runs task(k, sampler, interrupt) for every chunk k on the chunks' workers,
// without the interpreter lock; the sampler, a copy of the run's, is built
// here under the lock, so that the envelope is read once.  Chunks not begun
// when an interrupt came are skipped.  False with the Python error set.
template <class Task>
bool run_chunks(const Chunks &chunks, const Task &task) {
    std::exception_ptr failure;
    bool interrupted = false;
    try {
        const kolvex::Sampler sampler(*chunks.envelope, chunks.polarization, chunks.charge);
        Py_BEGIN_ALLOW_THREADS
        Interrupt interrupt(_save);
        try {
            // The calling thread keeps looking for a signal until every worker
            // has stopped: the workers' chunks end at the flag it leaves.
            kolvex::parallel_for(chunks.sizes.size(), chunks.workers, [&](std::size_t k) {
                if (!interrupt.raised()) task(k, sampler, interrupt);
            }, [&interrupt] { return interrupt(); });
        } catch (...) {
            failure = std::current_exception();
        }
        interrupted = interrupt.raised();
        Py_END_ALLOW_THREADS
    } catch (...) {
        failure = std::current_exception();
    }
    // A signal that came during the call wins over an error of the same
    // call: the handler's exception (KeyboardInterrupt) is already set.
    if (!interrupted) interrupted = PyErr_CheckSignals() < 0;
    if (!interrupted && failure) set_error(failure);
    return !interrupted && !failure;
}

// A 1-d C-contiguous writable float64 array of `size` elements, else null
// with the Python error set.
double *output(PyObject *obj, std::size_t size, const char *name) {
    if (!PyArray_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "%s must be a numpy array", name);
        return nullptr;
    }
    PyArrayObject *a = reinterpret_cast<PyArrayObject *>(obj);
    if (PyArray_TYPE(a) != NPY_DOUBLE || PyArray_NDIM(a) != 1 || !PyArray_IS_C_CONTIGUOUS(a) ||
        !PyArray_ISWRITEABLE(a) || static_cast<std::size_t>(PyArray_SIZE(a)) != size) {
        PyErr_Format(PyExc_ValueError,
                     "%s must be a writable contiguous float64 array of the chunks' %zu events",
                     name, size);
        return nullptr;
    }
    return static_cast<double *>(PyArray_DATA(a));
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

PyObject *draw(PyObject *, PyObject *args) {
    PyObject *capsule, *generators, *sizes, *xo, *co, *wo;
    double polarization;
    int charge;
    long workers;
    if (!PyArg_ParseTuple(args, "OdiOOlOOO:draw", &capsule, &polarization, &charge, &generators,
                          &sizes, &workers, &xo, &co, &wo))
        return nullptr;
    Chunks chunks;
    if (!parse_chunks(capsule, polarization, charge, generators, sizes, workers, chunks))
        return nullptr;
    const std::size_t total = chunks.events();
    double *x = output(xo, total, "x"), *c = x ? output(co, total, "cos_theta") : nullptr;
    double *w = c ? output(wo, total, "weight") : nullptr;
    if (!w) return nullptr;
    std::vector<std::size_t> offset(chunks.sizes.size(), 0);
    for (std::size_t k = 1; k < offset.size(); ++k) offset[k] = offset[k - 1] + chunks.sizes[k - 1];
    const bool ok = run_chunks(chunks, [&](std::size_t k, const kolvex::Sampler &sampler,
                                           Interrupt &interrupt) {
        ArraySink sink{x + offset[k], c + offset[k], w + offset[k]};
        draw_chunk(sampler, chunks.bitgens[k], chunks.sizes[k], sink, interrupt);
    });
    if (!ok) return nullptr;
    Py_RETURN_NONE;
}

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

    // Decides, once the edges are set, whether the first guess serves.
    void prepare() {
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

// The edges in a float64 array, checked by the caller.
bool axis(PyObject *obj, Axis &a) {
    PyArrayObject *e = reinterpret_cast<PyArrayObject *>(
        PyArray_FROMANY(obj, NPY_DOUBLE, 1, 1, NPY_ARRAY_IN_ARRAY));
    if (!e) return false;
    const double *data = static_cast<const double *>(PyArray_DATA(e));
    bool ok = true;
    try {
        a.edges.assign(data, data + PyArray_SIZE(e));
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    Py_DECREF(e);
    if (!ok) {
        PyErr_NoMemory();
        return false;
    }
    if (a.edges.size() < 2) {
        PyErr_SetString(PyExc_ValueError, "an axis needs at least two edges");
        return false;
    }
    a.prepare();
    return true;
}

PyObject *fill(PyObject *, PyObject *args) {
    PyObject *capsule, *generators, *sizes, *x_edges, *cos_edges;
    double polarization;
    int charge;
    long workers;
    if (!PyArg_ParseTuple(args, "OdiOOlOO:fill", &capsule, &polarization, &charge, &generators,
                          &sizes, &workers, &x_edges, &cos_edges))
        return nullptr;
    Chunks chunks;
    if (!parse_chunks(capsule, polarization, charge, generators, sizes, workers, chunks))
        return nullptr;
    Axis x_axis, c_axis;
    const bool two = cos_edges != Py_None;
    if (!axis(x_edges, x_axis) || (two && !axis(cos_edges, c_axis))) return nullptr;
    const std::size_t bins = x_axis.flow_bins() * (two ? c_axis.flow_bins() : 1);
    PyObject *sum = new_vector(static_cast<npy_intp>(bins));
    PyObject *sum2 = sum ? new_vector(static_cast<npy_intp>(bins)) : nullptr;
    if (!sum2) {
        Py_XDECREF(sum);
        return nullptr;
    }
    double *s = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(sum)));
    double *s2 = static_cast<double *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(sum2)));
    std::fill(s, s + bins, 0.0);
    std::fill(s2, s2 + bins, 0.0);
    // Each chunk into its own partial histogram, added into the sums in the
    // chunks' order as soon as every earlier chunk is in: the same sums
    // whichever thread drew which chunk, and partials held only for the few
    // chunks that finish ahead of an earlier one.
    const std::size_t n = chunks.sizes.size();
    std::vector<std::unique_ptr<HistogramSink>> finished(n);
    std::size_t next = 0;
    std::mutex merging;
    const bool ok = run_chunks(chunks, [&](std::size_t k, const kolvex::Sampler &sampler,
                                           Interrupt &interrupt) {
        auto partial = std::make_unique<HistogramSink>(&x_axis, two ? &c_axis : nullptr);
        if (!draw_chunk(sampler, chunks.bitgens[k], chunks.sizes[k], *partial, interrupt)) return;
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
    PyObject *result = ok ? PyTuple_Pack(2, sum, sum2) : nullptr;
    Py_DECREF(sum);
    Py_DECREF(sum2);
    return result;
}

PyObject *resolve_workers(PyObject *, PyObject *arg) {
    const long workers = PyLong_AsLong(arg);
    if (workers == -1 && PyErr_Occurred()) return nullptr;
    try {
        // No more threads than cores: the chunks of a round are as many.
        return PyLong_FromUnsignedLong(
            std::min(kolvex::resolve_workers(workers), kolvex::available_workers()));
    } catch (...) {
        set_error(std::current_exception());
        return nullptr;
    }
}

PyMethodDef methods[] = {
    {"envelope", envelope, METH_VARARGS,
     "envelope(terms, param, aldp[, fast]) -> the cells of (x0, 1) with bounds of |F| and |G|"},
    {"cells", cells, METH_O, "cells(envelope) -> (edges, bound_f, bound_g)"},
    {"draw", draw, METH_VARARGS,
     "draw(envelope, polarization, charge, bit_generators, sizes, workers, x, cos_theta, weight)"
     " -> None: the chunks' events, one after another"},
    {"fill", fill, METH_VARARGS,
     "fill(envelope, polarization, charge, bit_generators, sizes, workers, x_edges, cos_edges)"
     " -> (sum of weights, sum of squared weights) per bin, flow bins included"},
    {"resolve_workers", resolve_workers, METH_O,
     "resolve_workers(workers) -> the number of threads: workers, at most every core (-1)"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "kolvex_spectrum._sample_core",
    "Event generation for kolvex_spectrum: the compiled core of Spectrum.sample.", -1, methods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__sample_core() {
    import_array();
    return PyModule_Create(&module_def);
}
