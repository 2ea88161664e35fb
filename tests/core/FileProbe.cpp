// Expands each argument in a process of its own, so that a test can choose the folders behind the path
// variables through the environment: the variable table is built once per process.
// Prints one line per argument: the expanded text, or "throw:" and the failure text with its line
// breaks written as "|".

#include "core/file/File.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        try {
            System::FileName name{std::string(argv[i])};
            std::printf("%s\n", name.c_str());
        } catch (const std::exception& failure) {
            std::string text = failure.what();
            for (char& c : text) {
                if (c == '\n')
                    c = '|';
            }
            std::printf("throw:%s\n", text.c_str());
        }
    }
    return 0;
}
