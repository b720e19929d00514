// Placeholder
namespace kzengine { int placeholder = 0; }
