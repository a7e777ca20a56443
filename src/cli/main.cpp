#include <cstdio>

int main(int, char**)
{
    std::fputs("peruka-conv: not built yet\n", stderr);
    return 2;
}
