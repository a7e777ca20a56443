#include <cstdio>

int main(int, char**)
{
    std::puts("peruka: the editor window is not built yet; peruka-conv works.");
    return 0;
}
