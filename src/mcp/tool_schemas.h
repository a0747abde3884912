// The catalogue of the fourteen MCP tools: names, descriptions and argument
// schemas, as "tools/list" answers them. The schemas are advisory; each tool
// reads its own arguments (tools/*.cpp) and does not validate against them.
//
// The desktop program links this file only to show the tool count.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"

namespace corvane::mcp {

struct ToolArgument {
  std::string name;
  std::string type;         // "string", "boolean", "integer" or "array" (of strings)
  std::string description;  // empty for most arguments
};

struct ToolDescriptor {
  std::string name;
  std::string description;
  std::vector<ToolArgument> arguments;
  std::vector<std::string> required;
};

// The 14 descriptors in catalogue order, built afresh on each call.
std::vector<ToolDescriptor> MCPToolSchemas();

// {"description":...,"inputSchema":{"properties":{...},"required":[...],"type":"object"},"name":...}
// with the properties in byte order of their names.
void WriteToolDescriptor(JsonWriter& w, const ToolDescriptor& tool);

}  // namespace corvane::mcp
