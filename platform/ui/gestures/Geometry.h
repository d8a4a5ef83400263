// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Points and rectangles in points (doubles), the units every gesture reports in.

namespace platform::ui {

struct Point {
    double x = 0.0;
    double y = 0.0;

    friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
    friend bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }
};

struct Rect {
    Point origin;
    double width = 0.0;
    double height = 0.0;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + width; }
    double maxY() const { return origin.y + height; }
    // Half-open on the far edges, so neighbouring rectangles never both contain a point.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
};

}  // namespace platform::ui
