#pragma once
// The station model's load request: the server's chunked item "Model_xml" read through the
// shell's chunked-file reader, its "model.xml" put into the model tables.

namespace model {

// Fills the tables from the default alias's server. A server that publishes no
// "Model_xml" leaves them as they were, without a message; every other failure shows one
// error box and leaves them as they were too (a file whose element lacks its key keeps what
// was filled before it).
void LoadModelXml();

} // namespace model
