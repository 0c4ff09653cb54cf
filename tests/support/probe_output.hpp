// Reads what lumen_channel_probe wrote (see channel_probe.cpp): the descriptors and environment it
// started with and the records it received, and waits for that file to reach a given state.
//   ProbeOutput out(path); ASSERT_TRUE(out.waitFor([](const ProbeOutput& o) { return o.ended(); }));
#pragma once

#include "poll_until.hpp"

#include <lumen/launcher/progress_record.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumen::testing {

using lumen::ProgressMessage;

// The record's text as a string of its bytes (ISO 8859-1), up to textLength.
inline std::string textOf(const ProgressMessage& r) {
    return std::string(reinterpret_cast<const char*>(r.text), std::min<std::size_t>(r.textLength, sizeof r.text));
}

// One message as the probe received it: how many bytes came in it, and the record they hold. The
// probe writes the record's fields and its text up to textLength; the text's other bytes read 0,
// as a record the launcher kit builds has them.
struct ReceivedMessage {
    std::size_t size = 0;
    ProgressMessage record{};

    friend bool operator==(const ReceivedMessage& a, const ReceivedMessage& b) {
        return a.size == b.size && std::memcmp(&a.record, &b.record, sizeof a.record) == 0;
    }
    friend void PrintTo(const ReceivedMessage& m, std::ostream* os) {
        const ProgressMessage& r = m.record;
        *os << "{size " << m.size << ", kind " << r.kind << ", length " << r.textLength << ", " << r.completed
            << " of " << r.total << ", \"" << textOf(r) << "\"}";
    }
};

class ProbeOutput {
public:
    explicit ProbeOutput(std::filesystem::path path) : path_(std::move(path)) {}

    // Reads the file again; the probe appends line by line.
    void reload() {
        lines_.clear();
        records_.clear();
        std::ifstream in(path_);
        std::string line;
        while (std::getline(in, line)) {
            lines_.push_back(line);
            if (line.rfind("record ", 0) == 0) records_.push_back(parseRecord(line));
        }
    }

    template <class Predicate>
    bool waitFor(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return pollUntil(
            [&] {
                reload();
                return done(*this);
            },
            timeout, std::chrono::milliseconds(10));
    }

    // The value after "KEY " on the first line that starts with it; "" when there is none.
    std::string value(const std::string& key) const {
        for (const std::string& line : lines_) {
            if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
        }
        return {};
    }
    const std::vector<ReceivedMessage>& records() const noexcept { return records_; }
    bool ended() const { return !lines_.empty() && lines_.back() == "end"; }
    std::string text() const {
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all;
    }

private:
    static ReceivedMessage parseRecord(const std::string& line) {
        ReceivedMessage m;
        ProgressMessage& r = m.record;
        std::istringstream in(line.substr(7));
        std::string hex;
        in >> m.size >> r.kind >> r.textLength >> r.completed >> r.total >> hex;
        if (hex != "-") {
            for (std::size_t i = 0; i + 1 < hex.size() && i / 2 < sizeof r.text; i += 2) {
                r.text[i / 2] = static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            }
        }
        return m;
    }

    std::filesystem::path path_;
    std::vector<std::string> lines_;
    std::vector<ReceivedMessage> records_;
};

}  // namespace lumen::testing
