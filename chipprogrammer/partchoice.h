// The part types in "progdata" and what choosing one means: the entries of
// the part type list, the part a signature identifies, and which editor
// buttons a part's modules enable. Every answer reads the files again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "targetprobe.h"

namespace varnholt {

// What a chosen part enables: the fuse and the lock-bit editor.
struct PartChoice {
    bool fuses = false;
    bool lockBits = false;
};

// The outcome of an identification.
struct Identification {
    // The part whose file carries the signature; none when no readable file does.
    std::optional<std::string> part;
    // What was wrong with each file that could not be read (the message
    // names the file), in listing order; those files were passed over.
    std::vector<std::string> skipped;
};

class PartCatalogue {
public:
    explicit PartCatalogue(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }

    // The part type list, in the folder's listing order.
    std::vector<std::string> types() const;

    // The part whose file carries the signature: the first in the same
    // listing order, so two parts that share a signature (ATmega8 and
    // ATmega8A) give the same answer on every machine. A file that cannot
    // be read is passed over: one bad file does not keep every other part
    // from being found.
    Identification identify(const usbasp::Signature& signature) const;

    // The editors that the part's modules enable. Raises
    // korvalis::PartFileError for a file that cannot be read.
    PartChoice choose(const std::string& type) const;

private:
    std::filesystem::path folder_;
};

}  // namespace varnholt
