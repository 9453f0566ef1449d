// Registration of the system layer's classes and interfaces with the class registry, for the
// module initialiser.
#pragma once

// Registers the descriptors of every system class and of the stream interfaces.
void QX_RegisterSystemClasses();
// Registers them (as above) and runs every system class initialiser (packing codes 66, 68, 73,
// the thread slot, the socket layer); true when all succeeded.
bool QX_InitialiseSystemClasses();

class QX_TClassInfo;
// The descriptor function of the system class or interface of that name; null for any other
// name (the reader-writer lock and the queue's iteration record are described only on their
// first use). Nothing is registered by the lookup.
QX_TClassInfo* (*QX_SystemClassDescriber(const char* name))();
