#pragma once

#include "platform/com/Guid.h"
#include "platform/ui/ColourRef.h"

#include <QPoint>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class QPainter;

// Small stateless helpers shared by several windows: text and path tests, a new GUID as text, the
// computer's name, an integer power, plane geometry for arrows, and the impedance colour ramps.

// A rectangle of device pixels whose right and bottom edges are exclusive.
struct SPixelRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const SPixelRect&) const = default;
};

// Every character a digit or a full stop; true for the empty text.
bool IsDigitsAndDots(std::string_view text);
// The last component of a path with either separator, separators at both ends ignored
// ("C:\Data\Configs\" -> "Configs").
std::string GetLastPathComponent(std::string_view path);
// True when the path names an existing directory (whatever else its permissions say).
bool IsDirectoryPath(const std::string& path);
// A new random GUID in upper-case registry form, braces included (38 characters).
std::string NewGuidString();
// The version-4 GUID that 16 random bytes make: all but the six version and variant bits come from them.
Guid GuidFromRandomBytes(const std::array<std::uint8_t, 16>& bytes);
// The computer's network name; empty when it cannot be found.
std::string GetComputerNetName();
// x to the power n in 32-bit floats; 1 for n <= 0.
float IntPower(float x, int n);

double PointDistance(QPoint a, QPoint b);
// The point `distance` along the line from `from` towards `to`; `from` itself when the two coincide.
QPoint PointAlongLine(QPoint from, QPoint to, int distance);
// The point `distance` away from `origin` at `angle` radians, counter-clockwise on the screen.
QPoint PointAtAngle(QPoint origin, double angle, int distance);
// The direction of the line in radians, counter-clockwise from the screen's x axis, in (-pi/2, 3pi/2);
// 0 for two identical points.
double LineAngle(QPoint from, QPoint to);
// y0 + (y1 - y0) / (x1 - x0) * (x - x0).
double Interpolate(double x0, double x1, double y0, double y1, double x);
// The union of two rectangles that overlap; false, leaving `out` alone, when they do not (touching edges
// do not overlap).
bool UnionIfIntersecting(const SPixelRect& a, const SPixelRect& b, SPixelRect* out);

// Where an arrow's parts lie: the head sits at 62 % of the line and points towards its end; a line too short
// for the head is drawn plain.
struct SArrowGeometry
{
    bool plain = true;
    QPoint base; // the notch at the back of the head
    QPoint tip;
    QPoint barb1; // at +108 degrees from the line's direction, seen from the base
    QPoint barb2; // at -108 degrees
};
SArrowGeometry ArrowGeometry(QPoint from, QPoint to, int headLength, int headHalfWidth);
// Draws the line with the painter's pen and the filled head with its brush.
void DrawArrowLine(QPainter& painter, QPoint from, QPoint to, int headLength, int headHalfWidth);

// Light blue at 10500 ohms and above, through yellow, to red at 1000 ohms and below.
ColourRef ImpedanceToColour(int ohms);
// The same ramp by percentage of a threshold: light blue at 5 % and below, red at 100 % and above.
ColourRef PercentToColour(int percent);
