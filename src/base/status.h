#pragma once

namespace brimsnap {

// How the panel's edge label shows a status message: "ARMED", "REC" or "PAUSE".
enum class StatusLevel { Info, Record, Pause };

}  // namespace brimsnap
