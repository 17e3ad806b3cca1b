// The polylogarithm kernel as seen from inside the library: plain functions
// of a double, called by the spectrum functions and wrapped by the native
// entry points ddilog_ ... fspens_.
#ifndef KOLVEX_POLYLOG_POLYLOG_H
#define KOLVEX_POLYLOG_POLYLOG_H

namespace kolvex::polylog {

double ddilog(double x);  // Li2(x), Chebyshev series
double spence(double x);  // Li2(x), power series after a functional equation
double fspens(double x);  // truncated power series of Li2
double trilog(double x);  // Li3(x), clamped outside (0, 1)
double s12(double x);     // Nielsen S1,2(x), clamped outside (0, 1)

}  // namespace kolvex::polylog

#endif
