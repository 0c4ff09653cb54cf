#include <lumen/startup/xsettings.hpp>

#include <cstddef>

namespace lumen::startup {

namespace {

enum class SettingType : std::uint8_t { Integer = 0, String = 1, Colour = 2 };

// Reads the property front to back; any read past its end leaves the reader failed for good.
class SettingsReader {
public:
    SettingsReader(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    bool failed() const noexcept { return failed_; }

    std::uint8_t card8() noexcept {
        const auto b = take(1);
        return b.empty() ? 0 : b[0];
    }
    std::uint16_t card16() noexcept {
        const auto b = take(2);
        if (b.empty()) return 0;
        return static_cast<std::uint16_t>(bigEndian_ ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0]);
    }
    std::uint32_t card32() noexcept {
        const auto b = take(4);
        if (b.empty()) return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | b[static_cast<std::size_t>(bigEndian_ ? i : 3 - i)];
        return value;
    }
    // `length` bytes, then the padding up to a multiple of four.
    std::string_view paddedText(std::size_t length) noexcept {
        const auto b = take(length);
        skip((4 - length % 4) % 4);
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
    void skip(std::size_t length) noexcept { take(length); }

private:
    std::span<const std::uint8_t> take(std::size_t length) noexcept {
        if (failed_ || length > bytes_.size() - position_) {
            failed_ = true;
            return {};
        }
        const auto taken = bytes_.subspan(position_, length);
        position_ += length;
        return taken;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool bigEndian_;
    bool failed_ = false;
};

// X's byte-order marks, as Xlib names them LSBFirst and MSBFirst.
constexpr std::uint8_t kLeastSignificantFirst = 0;
constexpr std::uint8_t kMostSignificantFirst = 1;

}  // namespace

std::optional<std::int32_t> xsettingsInteger(std::span<const std::uint8_t> property, std::string_view name) noexcept {
    if (property.empty()) return std::nullopt;
    const std::uint8_t order = property[0];
    if (order != kLeastSignificantFirst && order != kMostSignificantFirst) return std::nullopt;
    SettingsReader reader(property, order == kMostSignificantFirst);
    reader.skip(4);                       // the mark and three unused bytes
    reader.card32();                      // the list's serial
    const std::uint32_t count = reader.card32();
    std::optional<std::int32_t> found;
    // Every setting takes at least twelve bytes, so a count beyond what the bytes can hold ends
    // the loop by failing, not by running through four billion settings.
    for (std::uint32_t i = 0; i < count && !reader.failed(); ++i) {
        const std::uint8_t type = reader.card8();
        reader.skip(1);
        const std::string_view settingName = reader.paddedText(reader.card16());
        reader.card32();  // the serial of its last change
        switch (static_cast<SettingType>(type)) {
            case SettingType::Integer: {
                const auto value = static_cast<std::int32_t>(reader.card32());
                if (!found && !reader.failed() && settingName == name) found = value;
                break;
            }
            case SettingType::String:
                reader.paddedText(reader.card32());
                break;
            case SettingType::Colour:
                reader.skip(8);  // four 16-bit channels
                break;
            default:
                return std::nullopt;  // a type no reader knows: its length, and so the rest, is unknown
        }
    }
    if (reader.failed()) return std::nullopt;
    return found;
}

}  // namespace lumen::startup
