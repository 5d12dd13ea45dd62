#include "partchoice.h"

#include "partmodel/partfile.h"

namespace varnholt {

std::vector<std::string> PartCatalogue::types() const { return korvalis::listPartTypes(folder_); }

std::optional<std::string> PartCatalogue::identify(const usbasp::Signature& signature) const {
    return korvalis::findPartBySignature(folder_, signature);
}

PartChoice PartCatalogue::choose(const std::string& type) const {
    const korvalis::PartModules modules =
        korvalis::readModules(korvalis::partFile(folder_, type));
    return {modules.fuse, modules.lockBit};
}

}  // namespace varnholt
