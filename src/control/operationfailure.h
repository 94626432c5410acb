#pragma once

#include "telemetry/telemetryclient.h"

#include <QString>

#include <exception>

// What a failed scan or signal threw, reduced to what the store shows and reports. Shared by the scan cycle and the
// server actions, so each reads a failure and reports it the same way.
struct OperationFailure
{
    std::exception_ptr error;
    // AppError::typeName(), a standard exception's own type name, or a fixed name for anything else.
    QString typeName;
    QString description;

    static OperationFailure describe(std::exception_ptr error);
    // Sends the error to the telemetry client.
    void capture(TelemetryOperation operation, const TelemetryProperties& properties) const;
};
