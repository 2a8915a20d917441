#pragma once

#include <algorithm>
#include <string>

namespace Zelvor::BAM {

// Reverse-complements bases in place through the IUPAC table: every letter
// becomes its upper-case complement, '*' and '-' stay, any other byte
// becomes NUL.
void ReverseComplement(std::string& bases);

// Reverse-complements pulse calls in place, keeping case: upper case is a
// pulse called as a base, lower case one that was not. A, C, G, T, U, N and
// a, c, g, t, u are complemented, blank, '*' and '-' stay, and every other
// byte (any byte above 127 too) becomes the unknown code 0x04.
void ReverseComplementCaseSens(std::string& pulses);

template <typename Container>
void Reverse(Container& values)
{
    std::reverse(values.begin(), values.end());
}

}  // namespace Zelvor::BAM
