// Placeholder
namespace kzsupport { int placeholder = 0; }
