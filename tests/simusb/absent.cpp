// Deliberately empty: this library exists only to be missing at run time.
extern "C" int simusb_absent_marker() { return 0; }
