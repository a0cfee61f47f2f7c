/*
 * Sets up Qt and the application, exits with 1 if starting fails, otherwise runs the event loop.
 */
#include "shell/Application.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    QGuiApplication qtApp(argc, argv);
    shell::Application::setIdentity();
    shell::Application app;
    if (!app.start())
        return 1;
    return QGuiApplication::exec();
}
