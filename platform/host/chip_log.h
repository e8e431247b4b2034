// The chip's register log (--opl-log): every write to the OPL2's registers, in order, with its
// emulated time, in one of the two formats that chip-music players and archives take:
//   .vgm  VGM 1.51: a YM3812 at 3579545 Hz, waits in samples of 44100 Hz;
//   .dro  DOSBox Raw OPL 2.0: one OPL2, waits in milliseconds, the chip's registers only.
// A write is placed at the wait unit in which it falls (its time rounded down to 1/44100 s or to
// 1 ms), counted from power-on, so no rounding adds up over a long run; writes that fall into
// the same unit keep their order with no wait between them. The commands go to the file in blocks
// and the header is made true after each, so a killed run leaves a log of what it wrote up to
// the last block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_extension.h"

namespace host {

class ChipLog {
public:
    enum class Kind { Vgm, Dro };
    // The kind a file name asks for (".vgm", ".dro", any case; see file_extension), or none.
    static std::optional<Kind> kind_for(std::string_view path) {
        const std::string ext = file_extension(path);
        if (ext == ".vgm") return Kind::Vgm;
        if (ext == ".dro") return Kind::Dro;
        return std::nullopt;
    }

    // The wait units of each format, and the unit a time falls in.
    static constexpr uint32_t vgm_rate = 44100;
    static constexpr uint32_t dro_rate = 1000;
    static uint64_t unit_of(uint64_t time_ps, uint32_t rate);
    // The registers an OPL2 has: 01-04, 08, the 18 operators' slots of 20-35, 40-55, 60-75,
    // 80-95 and E0-F5, the channels' A0-A8, B0-B8, C0-C8, and BD. A DRO's code map names at most
    // 128 registers, so it names these 123; a write to any other number, which changes nothing
    // on the chip, is left out of a DRO (a VGM keeps every write).
    static bool opl2_has_register(uint8_t r);
    static constexpr size_t dro_registers = 123;

    ChipLog() = default;
    ~ChipLog();
    ChipLog(const ChipLog&) = delete;
    ChipLog& operator=(const ChipLog&) = delete;

    // Creates (or truncates) the file and writes its header; false with one line in `error`.
    bool open(const std::string& path, std::string& error);
    // One register write at its emulated time (never earlier than the write before).
    void write(uint8_t reg, uint8_t value, uint64_t time_ps);
    // The wait up to the end of the run, the end mark and the whole header; false with one line.
    bool close(uint64_t end_ps, std::string& error);

    bool is_open() const { return fd_ >= 0; }
    bool failed() const { return !error_.empty(); }
    uint64_t writes() const { return writes_; }
    uint64_t bytes() const { return written_ + pending_.size(); }

    static constexpr size_t block_bytes = 16384;

private:
    void wait_until(uint64_t unit);
    void flush();
    bool write_header();
    void fail(const std::string& why);

    Kind kind_ = Kind::Vgm;
    int fd_ = -1;
    std::string path_;
    std::vector<uint8_t> pending_;
    uint64_t written_ = 0;  // command bytes in the file after the header
    uint64_t unit_ = 0;     // the wait units up to the last command
    uint64_t writes_ = 0;
    uint64_t last_ps_ = 0;                         // the time of the last write
    uint64_t pairs_ = 0;                           // DRO: the pairs of bytes, waits included
    uint64_t header_unit_ = 0, header_pairs_ = 0;  // what the commands in the file add up to
    uint64_t dropped_ = 0;                         // DRO: writes to registers the chip does not have
    std::vector<uint8_t> codemap_;                 // DRO: the register of each code
    std::vector<int16_t> code_of_;                 // DRO: the code of each register, -1 for none
    std::string error_;
};

}  // namespace host
