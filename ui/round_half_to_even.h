#pragma once
// Rounding to a whole number where a value exactly halfway between two goes
// to the even one, as the window's numbers are rounded (the update's
// percentage, the logo's reduction factor).

namespace qvg {

// The same whatever rounding mode the floating-point environment is in.
// Values without a fraction, infinities and NaN come back unchanged.
double round_half_to_even(double v);

}  // namespace qvg
