#include "report/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "report/escape.h"

std::string svgNumber(double value) {
  return std::isfinite(value) ? trimmedDecimal(value, 2) : "0";
}

void openSvg(std::string& out, int height, const std::string& title, const std::string& desc) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kPictureWidth) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
         std::to_string(kPictureWidth) + " " + std::to_string(height) +
         "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n";
  out += "<title>" + xmlText(title) + "</title>\n";
  out += "<desc>" + xmlText(desc) + "</desc>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n";
}

void closeSvg(std::string& out) { out += "</svg>\n"; }

void svgText(std::string& out, double x, double y, const std::string& text,
             const std::string& attributes) {
  out += "<text x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y) + "\"";
  if (!attributes.empty()) out += " " + attributes;
  out += ">" + xmlText(text) + "</text>\n";
}

std::string textWithin(const std::string& text, int columns) {
  int used = 0;
  size_t cut = 0;  // where the last whole character that fits ends
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<uint8_t>(text[at]);
    size_t length = 1;
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    const int width = lead >= 0xE0 ? 2 : 1;
    if (used + width > columns - 1 && at + length < text.size()) return text.substr(0, cut) + "\u2026";
    used += width;
    at += length;
    cut = std::min(at, text.size());
  }
  return text;
}

std::string secondsText(double seconds) {
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%g s", std::round(seconds * 1000) / 1000);
  } else if (seconds < 3600) {
    // Whole minutes read "2 min", not "2 min 0 s".
    const int whole = static_cast<int>(std::round(seconds));
    if (whole % 60 == 0) {
      std::snprintf(text, sizeof text, "%d min", whole / 60);
    } else {
      std::snprintf(text, sizeof text, "%d min %d s", whole / 60, whole % 60);
    }
  } else {
    const long whole = std::lround(seconds / 60);
    if (whole % 60 == 0) {
      std::snprintf(text, sizeof text, "%ld h", whole / 60);
    } else {
      std::snprintf(text, sizeof text, "%ld h %ld min", whole / 60, whole % 60);
    }
  }
  return text;
}

void timeAxis(std::string& out, const TimeScale& scale, double y, double bottom) {
  const double span = scale.end - scale.start;
  // A round step giving about ten ticks: 1, 2 or 5 times a power of ten
  // (of seconds; 15 s, 30 s, 1, 2, 5, 10, 15, 30 min, 1 h beyond a minute).
  double step = std::pow(10.0, std::floor(std::log10(span / 10)));
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (span / (step * factor) <= 12) {
      step *= factor;
      break;
    }
  }
  if (step > 10) {
    for (const double round : {15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0,
                               7200.0, 18000.0, 36000.0}) {
      step = round;
      if (span / step <= 12) break;
    }
  }
  out += "<g class=\"axis\">\n";
  const double first = std::ceil(scale.start / step) * step;
  for (int i = 0; i < 1000; ++i) {
    const double seconds = first + i * step;
    if (seconds > scale.end + step * 1e-6) break;
    const double x = xOfTime(scale, seconds);
    out += "<line x1=\"" + svgNumber(x) + "\" y1=\"" + svgNumber(y + 4) + "\" x2=\"" +
           svgNumber(x) + "\" y2=\"" + svgNumber(bottom) +
           "\" stroke=\"#DDDDDD\" stroke-width=\"1\"/>\n";
    char exact[32];
    std::snprintf(exact, sizeof exact, "%.9g", seconds);
    svgText(out, x, y, secondsText(seconds),
            std::string("class=\"tick\" data-seconds=\"") + exact +
                "\" text-anchor=\"middle\" font-size=\"11\"");
  }
  out += "</g>\n";
}
