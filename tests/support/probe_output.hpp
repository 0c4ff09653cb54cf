// Reads what lumen_channel_probe wrote (see channel_probe.cpp): the descriptors and environment it
// started with and the records it received, and waits for that file to reach a given state.
//   ProbeOutput out(path); ASSERT_TRUE(out.waitFor([](const ProbeOutput& o) { return o.ended(); }));
#pragma once

#include "poll_until.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumen::testing {

struct ProbeRecord {
    std::size_t size = 0;
    std::uint32_t kind = 0;
    std::uint32_t textLength = 0;
    std::uint64_t completed = 0;
    std::uint64_t total = 0;
    std::string text;  // the raw ISO 8859-1 bytes

    bool operator==(const ProbeRecord&) const = default;
    friend void PrintTo(const ProbeRecord& r, std::ostream* os) {
        *os << "{size " << r.size << ", kind " << r.kind << ", length " << r.textLength << ", " << r.completed
            << " of " << r.total << ", \"" << r.text << "\"}";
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
    const std::vector<ProbeRecord>& records() const noexcept { return records_; }
    bool ended() const { return !lines_.empty() && lines_.back() == "end"; }
    std::string text() const {
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all;
    }

private:
    static ProbeRecord parseRecord(const std::string& line) {
        ProbeRecord r;
        std::istringstream in(line.substr(7));
        std::string hex;
        in >> r.size >> r.kind >> r.textLength >> r.completed >> r.total >> hex;
        if (hex != "-") {
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                r.text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
        }
        return r;
    }

    std::filesystem::path path_;
    std::vector<std::string> lines_;
    std::vector<ProbeRecord> records_;
};

}  // namespace lumen::testing
