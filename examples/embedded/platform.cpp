// The application's own "platform" library.
const char* ApplicationPlatformName() { return "embedding application"; }
