// The unit that GoogleTest and the standard headers the test programs share are precompiled with.
