// Lists the texts the shipped catalogues translate, or writes catalogues of
// them.
//
//   dumptexts list                  id, file and built-in text of every text
//   dumptexts write <folder> <code> <folder>/*.<code>.po: the texts written in that
//                                   language translated by their built-in texts, the
//                                   other translations kept while their text stays,
//                                   new and changed texts empty
#include <QApplication>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "textinventory.h"

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(mode == "list" && argc == 2) && !(mode == "write" && argc == 4)) {
        std::cerr << "usage: dumptexts list | write <folder> <code>\n";
        return 2;
    }
    try {
        QApplication app(argc, argv);
        const auto catalogues = texttool::collectTexts();
        if (mode == "list") {
            for (const auto& catalogue : catalogues) {
                for (const auto& text : catalogue.texts) {
                    std::string oneLine = text.builtin;
                    for (char& c : oneLine) {
                        if (c == '\n') c = '|';
                    }
                    std::cout << catalogue.name << '\t' << text.id << '\t' << oneLine << '\n';
                }
            }
            return 0;
        }
        for (const auto& file : texttool::writeCatalogues(catalogues, argv[2], argv[3])) {
            std::cout << "wrote " << file.string() << '\n';
        }
    } catch (const std::exception& error) {
        std::cerr << "dumptexts: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
