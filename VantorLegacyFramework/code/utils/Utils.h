// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Time, text-file and string helpers shared by the engine and the product.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Time.
void intializeTimeBase();      // asks the host clock for its tick ratio (spelled as the engine has always spelled it)
double _getTime();             // seconds on the monotonic host clock
double getTime();              // seconds since the first call of getTime in the process

// Text files: the next double-quoted string of the file; empty at "}" or end of file.
std::string readString(FILE* file);

// Strings.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string toString(float value);
std::string toString(int value);
// The leading number as sscanf "%d" / "%f" reads it; 0 when the text does not begin with one.
int toInt(const std::string& text);
float toFloat(const std::string& text);
void trim(std::string& text, const std::string& characters);
void join(std::string& out, const std::vector<std::string>& parts, const std::string& separator, size_t count);
// An empty separator leaves the text whole (one piece).
void split(std::vector<std::string>& out, const std::string& text, const std::string& separator, size_t count);
void toUpper(std::string& text);
void toLower(std::string& text);
// Throws the C string "replace string must not be empty" when `from` is empty (and text is not).
void replace(std::string& text, const std::string& from, const std::string& to, size_t count);
// A bank or preset name from outside (a host's saved state) as a piece of a file path: every "/"
// and ".." taken out, so it can neither name a folder nor step out of one.
std::string nameSafeForPath(std::string name);

// Base64 (standard alphabet, "=" fill, no line breaks).
std::string base64Encode(const unsigned char* data, size_t length);
std::vector<unsigned char> base64Decode(const std::string& text);
