// The dead-code check's probe program: calls one function of its library.

namespace probe {
int called(int x);
}

int main(int argc, char**) {
    return probe::called(argc) == 0 ? 1 : 0;
}
