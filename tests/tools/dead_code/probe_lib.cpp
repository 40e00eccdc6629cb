// The dead-code check's probe: a function the program calls, one whose body the compiler copies into
// that caller (its own copy is dropped, yet it is in use), a test hook, one that nobody calls and one
// whose body only that dead one holds.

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

void resetForTests() {}

} // namespace probe
