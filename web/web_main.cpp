// The page calls the front door's C functions (exported by name at link
// time); the module has no entry point of its own to run.
