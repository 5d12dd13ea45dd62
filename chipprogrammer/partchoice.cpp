#include "partchoice.h"

#include "partmodel/partfile.h"

namespace varnholt {

std::vector<std::string> PartCatalogue::types() const { return korvalis::listPartTypes(folder_); }

Identification PartCatalogue::identify(const usbasp::Signature& signature) const {
    Identification outcome;
    for (const std::string& type : types()) {
        try {
            if (korvalis::signatureMatches(korvalis::partFile(folder_, type), signature)) {
                outcome.part = type;
                break;
            }
        } catch (const korvalis::PartFileError& error) {
            outcome.skipped.push_back(error.what());
        }
    }
    return outcome;
}

PartChoice PartCatalogue::choose(const std::string& type) const {
    const korvalis::PartModules modules =
        korvalis::readModules(korvalis::partFile(folder_, type));
    return {modules.fuse, modules.lockBit};
}

}  // namespace varnholt
