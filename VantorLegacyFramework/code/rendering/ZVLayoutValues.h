#pragma once
// How layout attribute strings read as numbers and booleans.

#include <map>
#include <string>

using ZVAttributes = std::map<std::string, std::string>;

// The leading decimal number of the text (blanks, sign, digits, fraction, exponent); trailing
// letters are ignored and a text without a leading number reads 0. Never "inf", "nan" or hex.
double zvLeadingNumber(const std::string& text);
// True when the text begins, after blanks, a sign and leading zeros, with Y, y, T, t or 1..9.
bool zvBoolValue(const std::string& text);
bool zvHasSuffix(const std::string& text, const std::string& suffix);
