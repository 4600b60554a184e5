// Declares one function with C linkage; a declaration alone emits no code.
extern "C" int pixdfltn_stub_();
