// The dead-code check's probe: a function the program calls, one whose body the compiler copies into
// that caller (its own copy is dropped, yet it is in use), a test hook that its tests name
// (probe_tests.h) with the two parts it resets (one called, one whose body it holds), one that nobody
// calls and one whose body only that dead one holds; an allowed hook that no test names; and two dead
// functions named like the program's test hooks, which no entry of the program's allow-list may let
// through.

namespace probe {

int calledWithin(int x) {
    int sum = 0;
    for (int i = 0; i < x; ++i)
        sum += (i * i) ^ x;
    return sum;
}

int called(int x) {
    return calledWithin(x) + 2;
}

int helperOfTheDead(int x) {
    int product = 1;
    for (int i = 1; i < x; ++i)
        product *= (i | x);
    return product;
}

int neverCalled(int x) {
    return helperOfTheDead(x) - 7;
}

int state = 0;
int otherState = 0;

void resetPartForTests() {
    state = 0;
}

[[gnu::noinline]] void resetOtherPartForTests() {
    otherState = 0;
}

void resetForTests() {
    resetPartForTests();
    resetOtherPartForTests();
}

void unnamedHookForTests() {}

} // namespace probe

void gf_resetSomethingNew() {}

void fooForTests() {}
