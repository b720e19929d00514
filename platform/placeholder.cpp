// Placeholder so the platform layer has a source until its stand-ins land.
namespace kzplatform { int placeholder = 0; }
