#pragma once

// Keeps the shared object that holds the given code loaded for the rest of the
// process, whatever the host unloads: for code a thread may still run after
// its owner has gone. Nothing happens where there is no dladdr (Windows), or
// when the code is in the program itself.
class SharedObjectPin
{
public:
    // True when the object is pinned (or was already).
    static bool keepLoaded (const void* codeInside);

private:
    SharedObjectPin() = delete;
};
