// The pieces both pictures are drawn with: one self-contained SVG file (no
// scripts, no outside references, text as text), the Okabe-Ito colours
// (distinct for colour-blind readers), a time axis with round ticks.
#ifndef VANTREL_REPORT_SVG_H_
#define VANTREL_REPORT_SVG_H_

#include <string>

namespace okabe_ito {
constexpr const char* kBlack = "#000000";
constexpr const char* kOrange = "#E69F00";
constexpr const char* kSkyBlue = "#56B4E9";
constexpr const char* kBluishGreen = "#009E73";
constexpr const char* kYellow = "#F0E442";
constexpr const char* kBlue = "#0072B2";
constexpr const char* kVermillion = "#D55E00";
constexpr const char* kReddishPurple = "#CC79A7";
}  // namespace okabe_ito

constexpr int kPictureWidth = 1200;

// "12.5": a coordinate with at most two decimals.
std::string svgNumber(double value);

// Opens the picture: its size, a white ground, <title> and <desc>.
void openSvg(std::string& out, int height, const std::string& title, const std::string& desc);
void closeSvg(std::string& out);

// Text at (x, y); `attributes` are added as they are (font-size=...).
void svgText(std::string& out, double x, double y, const std::string& text,
             const std::string& attributes = "");

// `text` cut to about `columns` characters of a 12 px font, with an
// ellipsis where it was cut: a wide character (three bytes of UTF-8 and
// more: CJK) counts two, and no character is cut in half.
std::string textWithin(const std::string& text, int columns);

// Seconds along a stretch of the picture.
struct TimeScale {
  double start = 0;   // seconds at left
  double end = 1;     // seconds at right
  double left = 0;    // pixels
  double right = 1;
};

inline double xOfTime(const TimeScale& scale, double seconds) {
  return scale.left + (seconds - scale.start) / (scale.end - scale.start) * (scale.right - scale.left);
}

// Ticks with their labels ("0 s", "0.5 s", "1 min 30 s") above y, and thin
// lines down to bottom.
void timeAxis(std::string& out, const TimeScale& scale, double y, double bottom);

// "2.5 s", "1 min 30 s", "1 h 2 min".
std::string secondsText(double seconds);

#endif  // VANTREL_REPORT_SVG_H_
