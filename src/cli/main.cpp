// qelc: the command-line compiler (being built).
#include <cstdio>

int main() {
    std::fputs("usage: qelc FILE.QEL\n", stderr);
    return 2;
}
