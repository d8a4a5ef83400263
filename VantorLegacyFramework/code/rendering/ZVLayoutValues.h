// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How layout attribute strings read as numbers, booleans and lists, and the small text helpers
// the widgets share.

#include <map>
#include <string>
#include <vector>

using ZVAttributes = std::map<std::string, std::string>;

// The leading decimal number of the text (blanks, sign, digits, fraction, exponent); trailing
// letters are ignored and a text without a leading number reads 0. Never "inf", "nan" or hex.
double zvLeadingNumber(const std::string& text);
// True when the text begins, after blanks, a sign and leading zeros, with Y, y, T, t or 1..9.
bool zvBoolValue(const std::string& text);
bool zvHasSuffix(const std::string& text, const std::string& suffix);

// An attribute's text, or nullptr when the element does not carry it.
const std::string* zvAttribute(const ZVAttributes& a, const char* key);
// An attribute read with zvLeadingNumber / zvBoolValue; `otherwise` when it is absent.
double zvNumberAttribute(const ZVAttributes& a, const char* key, double otherwise = 0);
bool zvBoolAttribute(const ZVAttributes& a, const char* key, bool otherwise);

// The pieces of a ";"-separated list; empty pieces are kept, so "" is one empty piece.
std::vector<std::string> zvSplitAtSemicolons(const std::string& text);
// The text with its ASCII letters in upper / lower case.
std::string zvUppercase(std::string text);
std::string zvLowercase(std::string text);
