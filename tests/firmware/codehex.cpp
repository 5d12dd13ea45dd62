// korvalis_code_hex <record file> <coded file>: codes an Intel HEX file line
// by line, as the firmware files in "data" are, for test fixtures.
#include <fstream>
#include <iostream>
#include <sstream>

#include "encoder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: korvalis_code_hex <record file> <coded file>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    std::ofstream out(argv[2], std::ios::binary);
    out << korvalis::test::EncodeText(text.str());
    out.close();
    if (!in || !out) {
        std::cerr << "korvalis_code_hex: cannot code " << argv[1] << " into " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
