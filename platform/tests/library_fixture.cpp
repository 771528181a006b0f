// A shared object for the library loading tests: one exported function and one variable.
extern "C" {

int gFixtureCounter = 0;

int FixtureAnswer() {
    return 42;
}
}
