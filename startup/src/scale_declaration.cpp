/*
 * Reduces several declarations of the display scale to one factor. declaredScale() tries them in a
 * fixed order and returns the first usable one. The helpers turn an absent, unreadable or
 * out-of-range value into an empty optional, which sends the search on to the next source.
 */
#include <lumen/startup/scale_declaration.hpp>

#include <charconv>
#include <cmath>
#include <string_view>

namespace lumen::startup {

namespace {

constexpr double kDotsPerInchAtScaleOne = 96.0;
constexpr double kXsettingsDpiUnit = 1024.0;

std::string_view withoutLeadingBlanks(std::string_view text) noexcept {
    const std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// The finite number at the start of `text`, as atof reads it; nothing where atof would give 0
// for want of one.
std::optional<double> leadingNumber(std::string_view text) noexcept {
    text = withoutLeadingBlanks(text);
    // from_chars refuses a leading plus sign, which atof takes.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", hence the finite test. Trailing text is ignored:
    // "1.5x" gives 1.5.
    if (error != std::errc{} || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The whole number at the start of `text`, as atoi reads it.
std::optional<long long> leadingWholeNumber(std::string_view text) noexcept {
    text = withoutLeadingBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "2.5" gives 2, as reading stops at the point; a number too large for long long gives
    // nothing.
    if (error != std::errc{}) return std::nullopt;
    return value;
}

std::optional<double> fromScalingFactorVariable(const std::optional<std::string>& value) noexcept {
    if (!value) return std::nullopt;
    const auto number = leadingNumber(*value);
    // Refused rather than clamped: "0.5" or "12" leaves the choice to the next source.
    if (!number || *number < 1.0 || *number > 10.0) return std::nullopt;
    return number;
}

std::optional<double> fromDotsPerInch(std::optional<double> dpi) noexcept {
    // The negated comparison turns away NaN as well as zero and negatives.
    if (!dpi || !(*dpi > 0.0)) return std::nullopt;
    return *dpi / kDotsPerInchAtScaleOne;
}

std::optional<double> fromWholeScale(std::optional<long long> scale) noexcept {
    if (!scale || *scale < 1) return std::nullopt;
    return static_cast<double>(*scale);
}

}  // namespace

double declaredScale(const ScaleDeclarations& d) noexcept {
    if (const auto s = fromScalingFactorVariable(d.scalingFactorVariable)) return *s;
    if (d.xftDpiResource) {
        if (const auto s = fromDotsPerInch(leadingNumber(*d.xftDpiResource))) return *s;
    }
    if (const auto s = fromWholeScale(d.windowScalingFactor)) return *s;
    if (d.xftDpiSetting) {
        // The setting counts 1024ths of a dot per inch: 147456 / 1024 = 144, and 144 / 96 gives
        // 1.5.
        if (const auto s = fromDotsPerInch(*d.xftDpiSetting / kXsettingsDpiUnit)) return *s;
    }
    if (d.gdkScaleVariable) {
        if (const auto s = fromWholeScale(leadingWholeNumber(*d.gdkScaleVariable))) return *s;
    }
    return 1.0;
}

}  // namespace lumen::startup
